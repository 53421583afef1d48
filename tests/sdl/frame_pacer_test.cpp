// The window's clock: wall time gives the adapter's 70.086 frames a second,
// whatever rate the display presents at, and a long stop moves the schedule
// on instead of racing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/model/vga_model.h"
#include "platform/sdl/frame_pacer.h"

namespace {

constexpr uint64_t rate_num = model::VgaModel::dot_clock_hz;
constexpr uint64_t rate_den = model::VgaModel::dots_per_frame;
constexpr int64_t second = 1'000'000'000;
constexpr int64_t max_lag = second / 4;

FramePacer make_pacer() {
    return FramePacer(rate_num, rate_den, max_lag);
}

// A simulated front end: for each frame, the model's work, a sleep until the
// pacer wakes it, then, if the frame is still the newest, a present. With a
// refresh rate, presenting blocks until the display's next refresh (vsync);
// without one (0) it returns at once.
struct Outcome {
    uint64_t frames = 0;  // frames delivered by the end
    uint64_t shown = 0;
    int64_t worst_lag = 0;  // latest delivery after a frame's due time
};

struct Display {
    int hz;  // 0: presenting doesn't wait
    // The first refresh after t: a present waits for it.
    int64_t next_refresh(int64_t t) const {
        // Refresh i at floor(i x 1 s / hz), so that whole seconds are refreshes.
        int64_t i = t * hz / second;
        while (i * second / hz <= t)
            ++i;
        return i * second / hz;
    }
};

Outcome simulate(FramePacer& pacer, int64_t start, int64_t end, Display display,
                 int64_t work_ns = 0, uint64_t first_frame = 0, int64_t* clock = nullptr) {
    Outcome r;
    int64_t now = clock != nullptr ? *clock : start;
    for (uint64_t k = first_frame;; ++k) {
        now += work_ns;
        const int64_t wake = pacer.wake_time(k, now);
        now = std::max(now, wake);
        if (now > end) break;
        ++r.frames;
        r.worst_lag = std::max(r.worst_lag, now - pacer.due(k));
        if (pacer.is_newest(k, now)) {
            ++r.shown;
            if (display.hz != 0) now = display.next_refresh(now);
        }
    }
    if (clock != nullptr) *clock = now;
    return r;
}

TEST(FramePacer, WholeSecondsHoldRoundedFrameCounts) {
    // The exact rate is 25,175,000 / 359,200 = 70.0863... a second; over an
    // hour that already differs from 70.086 x N by a frame.
    struct Case {
        int64_t seconds;
        uint64_t frames;
    };
    for (const Case c :
         {Case{1, 70}, Case{10, 701}, Case{60, 4205}, Case{3600, 252311}, Case{36000, 2523107}}) {
        FramePacer pacer = make_pacer();
        const int64_t start = 987'654'321;
        pacer.start(start);
        EXPECT_EQ(pacer.frames_due(start + c.seconds * second), c.frames) << c.seconds << " s";
    }
}

TEST(FramePacer, FrameCountIsTheSameAtAnyPresentationRate) {
    for (const int hz : {0, 24, 30, 50, 60, 70, 75, 120, 144, 165, 240}) {
        for (const int64_t seconds : {1, 10, 60}) {
            FramePacer pacer = make_pacer();
            pacer.start(0);
            const Outcome r = simulate(pacer, 0, seconds * second, Display{hz});
            const uint64_t expected = pacer.frames_due(seconds * second);
            EXPECT_EQ(r.frames, expected) << hz << " Hz, " << seconds << " s";
            EXPECT_EQ(pacer.skips(), 0u) << hz << " Hz";
            // Each refresh shows the newest frame; what the display can't
            // show is left out, nothing is shown twice.
            const double showable =
                hz != 0 && hz < 70.0863 ? double(hz) * double(seconds) : double(expected);
            EXPECT_LE(double(r.shown), showable + 1) << hz << " Hz";
            EXPECT_GE(double(r.shown), showable * 0.97) << hz << " Hz";
            // A frame waits at most one refresh behind its time.
            if (hz != 0) {
                EXPECT_LE(r.worst_lag, second / hz + 1) << hz << " Hz";
            }
        }
    }
}

TEST(FramePacer, SlowFramesStillKeepThePace) {
    // 10 ms of work for each 14.3 ms frame: late by the work, never by more.
    FramePacer pacer = make_pacer();
    pacer.start(0);
    const Outcome r = simulate(pacer, 0, 10 * second, Display{60}, 10'000'000);
    EXPECT_EQ(pacer.skips(), 0u);
    EXPECT_NEAR(double(r.frames), 701.0, 1.0);
}

TEST(FramePacer, NeverWakesBeforeAFrameIsDue) {
    FramePacer pacer = make_pacer();
    pacer.start(5);
    for (uint64_t k = 0; k < 2000; ++k) {
        const int64_t due = pacer.due(k);
        EXPECT_EQ(pacer.frames_due(due), k + 1) << k;
        EXPECT_EQ(pacer.frames_due(due - 1), k) << k;
        EXPECT_EQ(pacer.wake_time(k, due - 1000), due);
    }
}

TEST(FramePacer, ALongStopSkipsAheadInsteadOfRacing) {
    FramePacer pacer = make_pacer();
    pacer.start(0);
    int64_t clock = 0;
    const Outcome before = simulate(pacer, 0, second, Display{60}, 0, 0, &clock);
    // Stopped for 5 s, as in a debugger: the next frame is far too late.
    clock += 5 * second;
    const uint64_t next = before.frames;
    const int64_t resumed = clock;
    std::vector<int64_t> deliveries;
    for (uint64_t k = next; k < next + 70; ++k) {
        const int64_t wake = pacer.wake_time(k, clock);
        clock = std::max(clock, wake);
        deliveries.push_back(clock);
    }
    EXPECT_EQ(pacer.skips(), 1u);
    // No burst: the frames after the stop come at the normal pace from the
    // moment it ended, about 70 in the second after it.
    EXPECT_EQ(deliveries.front(), resumed);
    EXPECT_NEAR(double(deliveries.back() - resumed) / second, 69.0 / 70.0863, 0.001);
    const auto in_first_100ms = std::count_if(deliveries.begin(), deliveries.end(),
                                              [&](int64_t t) { return t < resumed + second / 10; });
    EXPECT_LE(in_first_100ms, 8);
}

TEST(FramePacer, AShortHoldUpCatchesUpWithoutSkipping) {
    // Under the allowed lag, the missed frames follow at once and the
    // schedule, and so the intro's pace, stays as it was.
    FramePacer pacer = make_pacer();
    pacer.start(0);
    const int64_t due10 = pacer.due(10);
    EXPECT_EQ(pacer.wake_time(10, due10 + max_lag), due10);
    EXPECT_EQ(pacer.skips(), 0u);
    EXPECT_EQ(pacer.frames_due(10 * second), 701u);
}

}  // namespace
