/*
 * Passes frames through a ring of slots from the submitting thread to the workers and on to disk.
 * Slots are filled and taken in the same order, and under mutex_ the counters keep written_ <=
 * taken_ <= submitted_. One condition variable serves every wait, so each change wakes all
 * waiters.
 */
#include "platform/record/png_pool.h"

#include <cstdio>

#include "lib/io/output_file.h"
#include "platform/record/frame_io.h"

PngPool::PngPool(std::string dir, unsigned threads) : dir_(std::move(dir)) {
    if (threads == 0) threads = std::thread::hardware_concurrency();
    if (threads == 0) threads = 1;
    // Two frames a worker: one being encoded, one waiting in line.
    slots_.resize(size_t{threads} * 2);
    for (Slot& s : slots_)
        s.rgb.resize(frame_io::rgb24_size);
    for (unsigned i = 0; i < threads; ++i)
        workers_.emplace_back([this] { work(); });
}

PngPool::~PngPool() {
    finish();
}

std::string PngPool::path(long number) const {
    // Fits any 64-bit number: 7 + 20 + 4 characters and the terminator make 32.
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%05ld.png", number);
    return dir_ + name;
}

bool PngPool::submit(long number, const model::Frame& frame) {
    std::unique_lock lock(mutex_);
    // With 4 threads there are 8 slots, so the ninth frame waits until the first is written.
    changed_.wait(lock, [&] { return submitted_ - written_ < slots_.size() || !error_.empty(); });
    if (!error_.empty()) return false;
    Slot& slot = slots_[next_slot_];
    next_slot_ = (next_slot_ + 1) % slots_.size();
    // The slot is free: its last frame is written, and no worker holds it.
    lock.unlock();
    frame_io::to_rgb24(frame, slot.rgb.data());
    slot.number = number;
    lock.lock();
    // Counted only once the slot is filled, as this lets a worker take it; the filling runs
    // unlocked, so only one thread may submit.
    ++submitted_;
    changed_.notify_all();
    return true;
}

void PngPool::work() {
    for (;;) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return taken_ < submitted_ || stopping_; });
        if (taken_ == submitted_) return;  // stopping, and nothing left
        const size_t turn = taken_++;
        Slot& slot = slots_[next_encode_];
        next_encode_ = (next_encode_ + 1) % slots_.size();
        // After a failure frames skip encoding but still take their turn, or workers behind them
        // would wait forever on written_.
        const bool failed = !error_.empty();
        lock.unlock();

        std::string error;
        if (!failed) error = frame_io::encode_png(slot.rgb.data(), slot.png);

        lock.lock();
        changed_.wait(lock, [&] { return written_ == turn; });
        if (error.empty() && error_.empty()) {
            // Only the frame whose turn it is writes, so the lock isn't needed.
            lock.unlock();
            error = io::write_output(path(slot.number), slot.png);
            lock.lock();
        }
        if (!error.empty() && error_.empty()) error_ = path(slot.number) + ": " + error;
        ++written_;
        changed_.notify_all();
    }
}

bool PngPool::finish() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // A second call, as from the destructor, finds no threads to join.
    for (std::thread& t : workers_)
        t.join();
    workers_.clear();
    return error_.empty();
}

std::string PngPool::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}
