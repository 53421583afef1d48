// The window's clock: maps wall time to the intro's frames, so that the
// intro runs at the adapter's 70.086 frames a second whatever the display's
// refresh rate. No SDL here, so the arithmetic can be tested on its own.
//
// Wall times are nanoseconds on a monotonic clock. Frame k (the frame the
// model scans out after its k-th retrace) is due half a frame period after
// k whole periods, so that N seconds of wall time hold round(rate x N) due
// frames. The front end sleeps until a frame is due, then shows it only if it
// is still the newest due frame; a frame whose successor is already due is
// computed but not shown.
#pragma once

#include <cstdint>

class FramePacer {
public:
    // The frame rate is rate_num / rate_den frames a second (for the VGA
    // model, its dot clock over the dots of one frame). A frame more than
    // max_lag_ns late moves the schedule forward instead of racing to catch
    // up, as after the process was stopped for a while.
    FramePacer(uint64_t rate_num, uint64_t rate_den, int64_t max_lag_ns);

    // Frame 0 of the schedule starts at wall time `now`.
    void start(int64_t now);

    // The wall time from which frame `frame` is due (frames since the last
    // move of the schedule, or since start, only).
    int64_t due(uint64_t frame) const;
    // How many frames are due at wall time `now`: frames 0 .. result-1.
    uint64_t frames_due(int64_t now) const;

    // When to wake for frame `frame`, asked at wall time `now`: its due time,
    // possibly already past. If the frame is later than the allowed lag, the
    // schedule moves so that it is due now, and `now` is returned.
    int64_t wake_time(uint64_t frame, int64_t now);
    // Whether `frame` is still the newest due frame at `now`, so worth showing.
    bool is_newest(uint64_t frame, int64_t now) const { return now < due(frame + 1); }

    // How many times the schedule has moved forward.
    uint32_t skips() const { return skips_; }

private:
    uint64_t rate_num_;
    uint64_t rate_den_;
    int64_t max_lag_;
    int64_t origin_ = 0;       // wall time of frame base_frame_'s period start
    uint64_t base_frame_ = 0;  // first frame of the current schedule
    int64_t half_period_ = 0;  // half a frame period, rounded up
    uint32_t skips_ = 0;
};
