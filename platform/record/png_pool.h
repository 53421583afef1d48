// PNG frames encoded on every core and written in frame order.
//
// A fixed window of frames is in flight: submit() waits while all of it is
// taken, so memory stays bounded however far the intro runs ahead. Workers
// encode in parallel; each then waits for its turn, so files appear strictly
// in order and a failure leaves the frames before it complete.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/model/vga_model.h"

class PngPool {
public:
    // Writes frame k as dir/frame-NNNNN.png. `threads` 0: one per core.
    explicit PngPool(std::string dir, unsigned threads = 0);
    ~PngPool();
    PngPool(const PngPool&) = delete;
    PngPool& operator=(const PngPool&) = delete;

    // Queues frame `number`; numbers come in increasing order. False once a
    // write has failed (see error()); nothing more is written after that.
    bool submit(long number, const model::Frame& frame);
    // Waits until every queued frame is written and stops the workers. False
    // if a write failed.
    bool finish();
    // The first failure, "cannot write PATH: reason", or empty.
    std::string error() const;

private:
    struct Slot {
        long number = 0;
        std::vector<uint8_t> rgb;
        std::vector<uint8_t> png;
    };

    void work();
    std::string path(long number) const;

    std::string dir_;
    std::vector<Slot> slots_;
    std::vector<std::thread> workers_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    size_t next_slot_ = 0;    // where the next submitted frame goes
    size_t next_encode_ = 0;  // the next slot a worker takes
    size_t submitted_ = 0;    // frames queued so far
    size_t taken_ = 0;        // frames a worker has taken so far
    size_t written_ = 0;      // frames written (or given up) so far
    bool stopping_ = false;
    std::string error_;
};
