#include "platform/sdl/frame_pacer.h"

namespace {

__extension__ typedef unsigned __int128 wide;

constexpr uint64_t ns_per_second = 1000000000;

uint64_t ceil_div(wide a, wide b) {
    return static_cast<uint64_t>((a + b - 1) / b);
}

}  // namespace

FramePacer::FramePacer(uint64_t rate_num, uint64_t rate_den, int64_t max_lag_ns)
    : rate_num_(rate_num), rate_den_(rate_den), max_lag_(max_lag_ns) {
    half_period_ =
        static_cast<int64_t>(ceil_div(wide{rate_den_} * ns_per_second, wide{2} * rate_num_));
}

void FramePacer::start(int64_t now) {
    origin_ = now;
    base_frame_ = 0;
    skips_ = 0;
}

int64_t FramePacer::due(uint64_t frame) const {
    if (frame < base_frame_) return origin_;
    // (k + 1/2) periods, rounded up to the next whole nanosecond, so that a
    // frame is never due before its exact time.
    const wide halves = wide{2} * (frame - base_frame_) + 1;
    return origin_ +
           static_cast<int64_t>(ceil_div(halves * rate_den_ * ns_per_second, wide{2} * rate_num_));
}

uint64_t FramePacer::frames_due(int64_t now) const {
    if (now < origin_) return base_frame_;
    // round(elapsed x rate) = floor((2 x elapsed x num + den x 1e9) / (2 x den x 1e9))
    const wide elapsed = static_cast<uint64_t>(now - origin_);
    const wide per_second = wide{rate_den_} * ns_per_second;
    return base_frame_ + static_cast<uint64_t>((wide{2} * elapsed * rate_num_ + per_second) /
                                               (wide{2} * per_second));
}

int64_t FramePacer::wake_time(uint64_t frame, int64_t now) {
    const int64_t when = due(frame);
    if (now - when <= max_lag_) return when;
    // Far behind: showing the missed frames at full speed would race through
    // the animation, so the schedule starts again from this frame.
    base_frame_ = frame;
    origin_ = now - half_period_;
    ++skips_;
    return due(frame);
}
