#include "lib/gif/animation.h"

#include <libimagequant.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#if defined(INTRO_GIF_THREADS)
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#endif
#if defined(_OPENMP)
#include <omp.h>
#endif

namespace gif {

uint64_t centiseconds_at(long k, Period period) {
    const auto frames = static_cast<uint64_t>(k - 1);
    return (frames * period.num * 100 + period.den / 2) / period.den;
}

std::string MemorySink::write(const uint8_t* data, size_t size) {
    bytes.insert(bytes.end(), data, data + size);
    return "";
}

std::string MemorySink::rewrite(size_t at, const uint8_t* data, size_t size) {
    if (at > bytes.size() || size > bytes.size() - at) return "rewrite past the end";
    std::memcpy(bytes.data() + at, data, size);
    return "";
}

namespace {

constexpr uint32_t rgb_mask = 0x00FFFFFF;

// The file's layout: the header and logical screen descriptor, then the
// global colour table of 256 entries.
constexpr size_t global_table_at = 13;
constexpr int global_entries = 256;

// Colours to palette slots, for the few hundred colours a frame may have:
// open addressing in a table four times the largest palette.
class ColourSlots {
public:
    // The colour's slot, a new one if it has none yet; -1 when `limit` slots
    // are taken already.
    int slot(uint32_t colour, int limit) {
        colour &= rgb_mask;
        if (colour == last_colour_ && last_slot_ >= 0) return last_slot_;
        size_t at = place(colour);
        while (keys_[at] != empty) {
            if (keys_[at] == colour) return remember(colour, values_[at]);
            at = (at + 1) & (size - 1);
        }
        if (static_cast<int>(colours.size()) >= limit) return -1;
        keys_[at] = colour;
        values_[at] = static_cast<int16_t>(colours.size());
        colours.push_back(colour);
        return remember(colour, values_[at]);
    }

    // The colour's slot, or -1 when it has none.
    int find(uint32_t colour) const {
        colour &= rgb_mask;
        for (size_t at = place(colour); keys_[at] != empty; at = (at + 1) & (size - 1))
            if (keys_[at] == colour) return values_[at];
        return -1;
    }

    int count() const { return static_cast<int>(colours.size()); }

    std::vector<uint32_t> colours;

private:
    static size_t place(uint32_t colour) { return (colour * 2654435761u) >> 22; }  // 1024
    int remember(uint32_t colour, int slot) {
        last_colour_ = colour;
        last_slot_ = slot;
        return slot;
    }
    static constexpr size_t size = 1024;
    static constexpr uint32_t empty = 0xFFFFFFFF;
    std::array<uint32_t, size> keys_ = [] {
        std::array<uint32_t, size> k{};
        k.fill(empty);
        return k;
    }();
    std::array<int16_t, size> values_{};
    uint32_t last_colour_ = empty;
    int last_slot_ = -1;
};

struct LiqFree {
    void operator()(liq_attr* p) const { liq_attr_destroy(p); }
    void operator()(liq_image* p) const { liq_image_destroy(p); }
    void operator()(liq_result* p) const { liq_result_destroy(p); }
};
template <class T>
using Liq = std::unique_ptr<T, LiqFree>;

// A pixel to encode: a palette index, or (a pixel that did not change) the
// transparent index or, when it has one, the index of its colour, which
// shows the same; `none` when it has not.
constexpr uint16_t wildcard = 0x8000;
constexpr uint16_t none = 0x100;

int bits_for(int value) {
    int bits = 0;
    while ((1 << bits) <= value)
        ++bits;
    return bits;
}

void put16(std::vector<uint8_t>& out, int value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// How the LZW coder treats a pixel that may be stored two ways, and a full
// dictionary: which way is smaller differs from frame to frame.
struct Way {
    // Of two strings as long, one through a pixel that did not change: the
    // one with its colour there; the one with transparent there unless the
    // pixel before took its colour.
    enum Prefer { colour, transparent } prefer;
    // A full dictionary: cleared at once; or kept while it codes the pixels
    // as well as in the stretch of pixels before (short stretches), or not
    // 30 % worse (long ones).
    enum Full { clear_full, keep_while_good, keep_while_good_long } full;
};

// GIF's LZW, each string the longest the dictionary holds from where the one
// before ended. A pixel that may be one of two indexes may take either: the
// paths through both are searched (up to `forks` times a string, so that a
// long stretch of such pixels stays fast), and a string's first pixel, which
// is also the last index of the entry the string before adds, takes the one
// whose string reaches further. Of equally long ones the way prefers one.
//
// The ways to treat a full dictionary code the same up to where it first
// fills: a coder may stop there, and copies of it go on in each way.
class Lzw {
public:
    // Begins the image data of `count` pixels.
    void start(const uint16_t* pixels, size_t count, int min_code_size, int transparent,
               Way::Prefer prefer) {
        pixels_ = pixels;
        count_ = count;
        transparent_ = transparent;
        prefer_ = prefer;
        min_code_size_ = min_code_size;
        data_.clear();
        held_ = 0;
        held_bits_ = 0;
        clear_ = 1 << min_code_size;
        reset();
        emit(clear_);
        at_ = 0;
        before_ = last_ = -1;
        stretch_at_ = 0;
        stretch_bits_ = last_rate_ = 0;
        paused_ = false;
    }

    // Codes the pixels, a full dictionary treated as `full`. With `pause`,
    // stops where the dictionary first fills, before `full` matters, and
    // returns false: the coder (or a copy) then goes on with run() again.
    bool run(Way::Full full, bool pause) {
        if (paused_) {
            paused_ = false;
            filled(full);
            close();
        }
        while (at_ < count_) {
            const size_t i = at_;
            if (before_ >= 0 && next_ == max_codes &&
                ((full == Way::keep_while_good && i - stretch_at_ >= stretch) ||
                 (full == Way::keep_while_good_long && i - stretch_at_ >= 4 * stretch))) {
                // Bits a pixel in thousandths, this stretch against the one before.
                const uint64_t rate = (bits() - stretch_bits_) * 1000 / (i - stretch_at_);
                const uint64_t bar =
                    full == Way::keep_while_good_long ? last_rate_ * 13 / 10 : last_rate_;
                if (last_rate_ != 0 && rate > bar) {
                    emit(clear_);
                    reset();
                    before_ = -1;
                    last_rate_ = 0;
                } else {
                    last_rate_ = rate;
                }
                stretch_at_ = i;
                stretch_bits_ = bits();
            }
            int first, second;
            choices(i, last_, first, second);
            // The entry the string before adds, there already for this
            // string's search (a run repeats it at once).
            const bool adds = before_ >= 0 && next_ < max_codes;
            if (adds) add(before_, first, next_);
            Match m = longest(first, i + 1, first);
            if (second >= 0) {
                if (adds) {
                    erase(before_, first);
                    add(before_, second, next_);
                }
                const Match other = longest(second, i + 1, second);
                if (other.end > m.end) {
                    m = other;
                    first = second;
                } else if (adds) {
                    erase(before_, second);
                    add(before_, first, next_);
                }
            }
            string_ = m;
            first_ = first;
            if (adds && ++next_ == max_codes) {
                if (pause) {
                    paused_ = true;
                    return false;
                }
                filled(full);
            }
            close();
        }
        return true;
    }

    // The image data coded: the minimum code size, the data sub-blocks and
    // their terminator, appended to `out`.
    void finish(std::vector<uint8_t>& out) {
        const int end = clear_ + 1;
        // The decoder adds an entry for the last code too before it reads
        // the end code, and may widen its codes for it.
        if (next_ < max_codes) ++next_;
        emit(end);
        if (held_bits_ > 0) data_.push_back(static_cast<uint8_t>(held_));
        out.push_back(static_cast<uint8_t>(min_code_size_));
        for (size_t at = 0; at < data_.size(); at += 255) {
            const size_t n = std::min<size_t>(255, data_.size() - at);
            out.push_back(static_cast<uint8_t>(n));
            out.insert(out.end(), data_.begin() + at, data_.begin() + at + n);
        }
        out.push_back(0);
    }

private:
    static constexpr int max_codes = 4096;
    static constexpr size_t stretch = 256;  // pixels

    static constexpr int forks = 16;

    void reset() {
        next_ = clear_ + 2;
        width_ = min_code_size_ + 1;
        restart();
    }
    // The dictionary has just filled (the string found, not yet written).
    void filled(Way::Full full) {
        if (full == Way::clear_full) {
            emit(clear_);
            reset();
            string_ = {first_, at_ + 1, first_};
        } else {
            stretch_at_ = at_;
            stretch_bits_ = bits();
            last_rate_ = 0;
        }
    }
    // Writes the string found.
    void close() {
        emit(string_.code);
        before_ = string_.code;
        last_ = string_.last;
        at_ = string_.end;
    }

    uint64_t bits() const { return uint64_t(data_.size()) * 8 + uint64_t(held_bits_); }

    // A string: its code, where the pixels after it start, its last index.
    struct Match {
        int code;
        size_t end;
        int last;
    };

    // The indexes pixel `at` may take, the way's preferred first; `second`
    // -1 when it may take one only.
    void choices(size_t at, int last, int& first, int& second) const {
        const uint16_t p = pixels_[at];
        if (!(p & wildcard)) {
            first = p;
            second = -1;
            return;
        }
        const int same = p & 0x1FF;
        first = transparent_;
        second = same == none || same == transparent_ ? -1 : same;
        if (second >= 0 && (prefer_ == Way::colour || same == last)) std::swap(first, second);
    }

    // The longest string the dictionary holds that starts with `code` and
    // goes on with the pixels from `at`; of equals the first found, the
    // preferred indexes first.
    Match longest(int code, size_t at, int last) {
        Match best{code, at, last};
        int left = forks;
        size_t top = 0;
        stack_[top++] = best;
        while (top > 0) {
            Match m = stack_[--top];
            while (m.end < count_) {
                int first, second;
                choices(m.end, m.last, first, second);
                const int a = find(m.code, first);
                const int b = second >= 0 && (a < 0 || left > 0) ? find(m.code, second) : -1;
                if (a >= 0) {
                    if (b >= 0) {
                        --left;
                        stack_[top++] = {b, m.end + 1, second};
                    }
                    m = {a, m.end + 1, first};
                } else if (b >= 0) {
                    m = {b, m.end + 1, second};
                } else {
                    break;
                }
            }
            if (m.end > best.end) best = m;
        }
        return best;
    }

    void restart() { std::fill(table_.begin(), table_.end(), 0); }
    static size_t place(uint32_t key) { return (key * 2654435761u) >> (32 - slot_bits); }
    int find(int code, int symbol) const {
        const uint32_t want = uint32_t(code) << 8 | uint32_t(symbol);
        for (size_t at = place(want);; at = (at + 1) & (slots - 1)) {
            const uint32_t s = table_[at];
            if (s == 0) return -1;
            if ((s >> 12) == want) return int(s & 0xFFF);
        }
    }
    // The slot of (code, symbol), or of the first free one where it would go.
    size_t slot(int code, int symbol) const {
        const uint32_t want = uint32_t(code) << 8 | uint32_t(symbol);
        size_t at = place(want);
        while (table_[at] != 0 && (table_[at] >> 12) != want)
            at = (at + 1) & (slots - 1);
        return at;
    }
    // The entry added last, taken back.
    void erase(int code, int symbol) { table_[slot(code, symbol)] = 0; }
    void add(int code, int symbol, int entry) {
        table_[slot(code, symbol)] =
            (uint32_t(code) << 8 | uint32_t(symbol)) << 12 | uint32_t(entry);
    }
    // A code as wide as the decoder, which lags one entry behind, reads it.
    void emit(int code) {
        while (width_ < 12 && next_ - 1 >= (1 << width_))
            ++width_;
        held_ |= uint64_t(code) << held_bits_;
        held_bits_ += width_;
        while (held_bits_ >= 8) {
            data_.push_back(static_cast<uint8_t>(held_));
            held_ >>= 8;
            held_bits_ -= 8;
        }
    }

    // The dictionary, a hash table twice as large as it grows (32 KiB, near
    // the processor, where a direct table of every (code, symbol) took
    // 4 MiB): a slot holds code << 20 | symbol << 12 | the entry's code, in
    // one load, and is free when 0 (no entry's code is); a clear empties it,
    // in less time than a row of pixels takes to code.
    static constexpr int slot_bits = 13;
    static constexpr size_t slots = size_t(1) << slot_bits;
    std::vector<uint32_t> table_ = std::vector<uint32_t>(slots, 0);
    int next_ = 0, width_ = 0;
    uint64_t held_ = 0;
    int held_bits_ = 0;
    std::vector<uint8_t> data_;
    const uint16_t* pixels_ = nullptr;
    size_t count_ = 0;
    int transparent_ = -1;
    Way::Prefer prefer_ = Way::colour;
    std::array<Match, forks + 1> stack_{};
    int min_code_size_ = 0, clear_ = 0;
    // Where the coding is: the pixel the next string starts at; the code
    // written last, whose entry waits for the next string's first index
    // (none at the start and after a clear), and its last index; the string
    // found last and its first index; where the dictionary was last judged.
    size_t at_ = 0;
    int before_ = -1, last_ = -1, first_ = -1;
    Match string_{};
    size_t stretch_at_ = 0;
    uint64_t stretch_bits_ = 0, last_rate_ = 0;
    bool paused_ = false;
};

}  // namespace

#if defined(INTRO_GIF_THREADS)
// Frames of fewer pixels changed are coded on the calling thread alone.
constexpr size_t threaded_pixels = size_t(1) << 14;

// Threads that encode a frame's candidates, waiting (not spinning) between
// frames, so that they take no processor time from the recording's other
// work; the calling thread takes a share too.
class Workers {
public:
    explicit Workers(int threads) {
        for (int slot = 1; slot < threads; ++slot) {
            try {
                threads_.emplace_back([this, slot] { work(slot); });
            } catch (const std::system_error&) {
                break;  // fewer threads, the same bytes
            }
        }
    }
    ~Workers() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        start_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    int threads() const { return static_cast<int>(threads_.size()) + 1; }

    // job(i, slot) for each i below `count`, slot the thread's (0 to
    // threads() - 1); returns when every one has returned. A thread that
    // wakes late (a busy machine) finds the jobs taken and is not waited for.
    void run(size_t count, const std::function<void(size_t, int)>& job) {
        auto round = std::make_shared<Round>(job, count);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            round_ = round;
            ++rounds_;
        }
        start_.notify_all();
        round->drain(0, mutex_, done_);
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return round->done == count; });
        round_.reset();
    }

private:
    struct Round {
        Round(const std::function<void(size_t, int)>& j, size_t c) : job(j), count(c) {}
        const std::function<void(size_t, int)>& job;
        const size_t count;
        std::atomic<size_t> next{0};
        size_t done = 0;  // under the mutex
        void drain(int slot, std::mutex& mutex, std::condition_variable& finished) {
            for (size_t i = next++; i < count; i = next++) {
                job(i, slot);
                std::lock_guard<std::mutex> lock(mutex);
                if (++done == count) finished.notify_all();
            }
        }
    };
    void work(int slot) {
        uint64_t seen = 0;
        for (;;) {
            std::shared_ptr<Round> round;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                start_.wait(lock, [&] { return stop_ || rounds_ != seen; });
                if (stop_) return;
                seen = rounds_;
                round = round_;
            }
            if (round) round->drain(slot, mutex_, done_);
        }
    }

    std::mutex mutex_;
    std::condition_variable start_, done_;
    std::shared_ptr<Round> round_;
    uint64_t rounds_ = 0;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};
#endif

struct Animation::State {
    // A coder for each thread that encodes a frame's candidates.
    std::vector<std::unique_ptr<Lzw>> lzw;
    // A coder for each group of candidates, stopped where its dictionary
    // fills.
    std::vector<std::unique_ptr<Lzw>> prefix;
#if defined(INTRO_GIF_THREADS)
    std::unique_ptr<Workers> workers;
#endif
    ColourSlots global;
    int entries = 0;  // the global table's
};

struct Census::Counts {
    struct Count {
        uint32_t id = 0, frames = 0, last = 0;
        uint64_t pixels = 0;
    };
    std::unordered_map<uint32_t, Count> of;
    std::vector<uint32_t> colour_of;  // by id
    // Each frame's colours (ids) and how many pixels changed in it; only of
    // frames of at most 256 colours, which a table's part could hold.
    struct Frame {
        std::vector<uint32_t> ids;
        uint64_t pixels = 0;
    };
    std::vector<Frame> frames;
    uint32_t frame = 0;
    // Past this many colours (blends of a photograph at some sizes), only
    // those already seen are counted: the table holds 256 anyway.
    static constexpr size_t most = size_t(1) << 20;

    void count(uint32_t colour, uint64_t pixels) {
        auto it = of.find(colour);
        if (it == of.end()) {
            if (of.size() >= most) return;
            it = of.emplace(colour, Count{static_cast<uint32_t>(colour_of.size())}).first;
            colour_of.push_back(colour);
        }
        Count& c = it->second;
        c.pixels += pixels;
        frames.back().pixels += pixels;
        if (c.last != frame) {
            c.last = frame;
            ++c.frames;
            frames.back().ids.push_back(c.id);
        }
    }
};

Census::Census(int width, int height)
    : width_(width), height_(height), counts_(std::make_unique<Counts>()) {}

Census::~Census() = default;

void Census::add(const uint32_t* pixels) {
    const size_t count = size_t(width_) * height_;
    ++counts_->frame;
    counts_->frames.emplace_back();
    const bool first = previous_.empty();
    // The pixels that changed since the frame before (all of the first), a
    // run of one colour counted at once.
    uint32_t run = 0;
    uint64_t length = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t c = pixels[i] & rgb_mask;
        if (!first && c == (previous_[i] & rgb_mask)) continue;
        if (length > 0 && c == run) {
            ++length;
            continue;
        }
        if (length > 0) counts_->count(run, length);
        run = c;
        length = 1;
    }
    if (length > 0) counts_->count(run, length);
    if (counts_->frames.back().ids.size() > size_t(global_entries)) {
        counts_->frames.back().ids.clear();
        counts_->frames.back().ids.shrink_to_fit();
    }
    previous_.assign(pixels, pixels + count);
}

std::vector<uint32_t> Census::colours() const {
    const Counts& c = *counts_;
    const size_t n = c.colour_of.size();
    // Every colour by how many frames changed to it, then by pixels.
    std::vector<uint32_t> by_use(n);
    for (uint32_t i = 0; i < n; ++i)
        by_use[i] = i;
    auto count_of = [&](uint32_t id) -> const Counts::Count& { return c.of.at(c.colour_of[id]); };
    std::sort(by_use.begin(), by_use.end(), [&](uint32_t a, uint32_t b) {
        const Counts::Count &x = count_of(a), &y = count_of(b);
        if (x.frames != y.frames) return x.frames > y.frames;
        if (x.pixels != y.pixels) return x.pixels > y.pixels;
        return c.colour_of[a] < c.colour_of[b];
    });
    // Of the most used, those the table holds are chosen as below.
    constexpr size_t candidates = 4 * global_entries;
    if (by_use.size() > candidates) by_use.resize(candidates);

    // The table's 256 entries, then its lowest 128 (64, 32, ...), for the
    // colours that let the most changed pixels' frames have all theirs
    // there: from the whole, the colour whose going costs the fewest such
    // pixels goes, until that many are left.
    std::vector<uint32_t> order = by_use;
    std::vector<int> place(n, -1);
    for (size_t i = 0; i < order.size(); ++i)
        place[order[i]] = int(i);
    for (size_t keep = size_t(global_entries); keep >= 8; keep /= 2) {
        const size_t have =
            keep == size_t(global_entries) ? order.size() : std::min(order.size(), keep * 2);
        if (have <= keep) continue;
        // The frames all of whose colours are among the first `have`.
        std::vector<uint64_t> cost(have, 0);
        std::vector<bool> inside(have, true);
        std::vector<std::vector<uint32_t>> frames_of(have);
        std::vector<bool> alive(c.frames.size(), false);
        for (size_t f = 0; f < c.frames.size(); ++f) {
            const Counts::Frame& fr = c.frames[f];
            if (fr.ids.empty()) continue;
            bool all = true;
            for (const uint32_t id : fr.ids)
                all = all && place[id] >= 0 && size_t(place[id]) < have;
            if (!all) continue;
            alive[f] = true;
            for (const uint32_t id : fr.ids) {
                cost[place[id]] += fr.pixels;
                frames_of[place[id]].push_back(uint32_t(f));
            }
        }
        for (size_t left = have; left > keep; --left) {
            size_t worst = have;
            for (size_t i = 0; i < have; ++i)
                if (inside[i] && (worst == have || cost[i] < cost[worst])) worst = i;
            inside[worst] = false;
            for (const uint32_t f : frames_of[worst]) {
                if (!alive[f]) continue;
                alive[f] = false;
                for (const uint32_t id : c.frames[f].ids)
                    cost[place[id]] -= c.frames[f].pixels;
            }
        }
        // Those kept first, each part in its order of use.
        std::stable_partition(
            order.begin(), order.begin() + have,
            [&, copy = std::vector<bool>(inside)](uint32_t id) { return copy[place[id]]; });
        for (size_t i = 0; i < order.size(); ++i)
            place[order[i]] = int(i);
    }
    std::vector<uint32_t> out;
    for (size_t i = 0; i < order.size() && i < size_t(global_entries); ++i)
        out.push_back(c.colour_of[order[i]]);
    return out;
}

Animation::Animation(int width, int height, Period period, Sink& sink, std::vector<uint32_t> global)
    : width_(width), height_(height), period_(period), sink_(sink), seed_(std::move(global)) {}

Animation::~Animation() = default;

bool Animation::write(const std::vector<uint8_t>& bytes) {
    error_ = sink_.write(bytes.data(), bytes.size());
    return error_.empty();
}

bool Animation::begin() {
    if (width_ < 1 || height_ < 1 || width_ > 65535 || height_ > 65535) {
        error_ = "a GIF is 1 to 65535 pixels wide and high";
        return false;
    }
    begun_ = true;
    state_ = std::make_unique<State>();
#if defined(INTRO_GIF_THREADS)
    // Up to 8: a frame has no more candidates than that.
    const int threads =
        threads_ > 0 ? threads_ : std::clamp(int(std::thread::hardware_concurrency()), 1, 8);
    if (threads > 1) state_->workers = std::make_unique<Workers>(threads);
#endif
    // As many entries as the colours given, a power of two (256 when none
    // are), the spare ones for colours frames bring.
    const int bits = seed_.empty() ? 8 : std::max(1, bits_for(int(seed_.size()) - 1));
    state_->entries = 1 << bits;
    for (const uint32_t c : seed_)
        state_->global.slot(c, state_->entries);
    std::vector<uint8_t> head = {'G', 'I', 'F', '8', '9', 'a'};
    put16(head, width_);
    put16(head, height_);
    // The global table, 8 bits a primary, written at the end.
    head.insert(head.end(), {static_cast<uint8_t>(0xF0 | (bits - 1)), 0, 0});
    head.resize(global_table_at + 3 * size_t(state_->entries), 0);
    // Played over and over, as a README or forum shows it.
    head.insert(head.end(), {0x21, 0xFF, 11});
    for (const char c : std::string_view("NETSCAPE2.0"))
        head.push_back(static_cast<uint8_t>(c));
    head.insert(head.end(), {3, 1, 0, 0, 0});
    canvas_.assign(size_t(width_) * height_, 0);
    return write(head);
}

bool Animation::add(long k, const uint32_t* pixels) {
    if (!error_.empty()) return false;
    if (!begun_ && !begin()) return false;
    // Two frames wait for their delays: the last two are only known at the end.
    if (pending_.size() == 2) {
        const Encoded& oldest = pending_.front();
        if (!put(oldest,
                 centiseconds_at(pending_.back().k, period_) - centiseconds_at(oldest.k, period_)))
            return false;
        pending_.pop_front();
    }
    // The rectangle of what changed: the whole first frame, else the pixels
    // that differ from what the frames so far show.
    int left = width_, right = -1, top = height_, bottom = -1;
    const size_t stride = size_t(width_);
    for (int y = 0; y < height_; ++y) {
        const uint32_t* row = pixels + y * stride;
        const uint32_t* shown = canvas_.data() + y * stride;
        int x0 = 0;
        if (!first_) {
            while (x0 < width_ && ((row[x0] ^ shown[x0]) & rgb_mask) == 0)
                ++x0;
            if (x0 == width_) continue;
        }
        int x1 = width_ - 1;
        if (!first_)
            while (((row[x1] ^ shown[x1]) & rgb_mask) == 0)
                --x1;
        left = std::min(left, x0);
        right = std::max(right, x1);
        top = std::min(top, y);
        bottom = y;
    }
    if (bottom < 0) left = right = top = bottom = 0;  // nothing changed: one pixel, kept
    const int x = left, y = top, w = right - left + 1, h = bottom - top + 1;
    const size_t count = size_t(w) * h;
    auto source = [&](int row) { return pixels + (y + row) * stride + x; };
    auto shown = [&](int row) { return canvas_.data() + (y + row) * stride + x; };

    // The frame's own colours and its pixels as indexes into them: those that
    // changed in their colours, the rest wildcards, when there is a slot left
    // over for the transparent index; else every pixel in its colour; else
    // (more than 256) libimagequant's 256.
    std::vector<uint16_t> local(count);
    ColourSlots slots;
    bool unchanged = false;
    auto fill = [&](bool keep_unchanged) {
        slots = ColourSlots();
        unchanged = false;
        for (int r = 0; r < h; ++r) {
            const uint32_t* row = source(r);
            const uint32_t* now = shown(r);
            uint16_t* out = local.data() + size_t(r) * w;
            for (int c = 0; c < w; ++c) {
                if (keep_unchanged && !first_ && ((row[c] ^ now[c]) & rgb_mask) == 0) {
                    unchanged = true;
                    out[c] = wildcard;
                    continue;
                }
                const int s = slots.slot(row[c], 256);
                if (s < 0) return false;
                out[c] = static_cast<uint16_t>(s);
            }
        }
        return !unchanged || slots.count() < 256;
    };
    std::vector<uint32_t> colours;
    if (fill(true) || fill(false)) {
        colours = slots.colours;
        // The wildcards' own colours where the frame has them.
        if (unchanged)
            for (int r = 0; r < h; ++r) {
                const uint32_t* now = shown(r);
                uint16_t* out = local.data() + size_t(r) * w;
                for (int c = 0; c < w; ++c)
                    if (out[c] == wildcard) {
                        const int s = slots.find(now[c]);
                        out[c] = static_cast<uint16_t>(wildcard | (s < 0 ? none : s));
                    }
            }
    } else {
#if defined(_OPENMP)
        // One thread adds the colours up in one order, as in the browser.
        omp_set_num_threads(1);
#endif
        std::vector<uint8_t> rgba(count * 4);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                const uint32_t v = source(r)[c];
                uint8_t* p = &rgba[(size_t(r) * w + c) * 4];
                p[0] = static_cast<uint8_t>(v >> 16);
                p[1] = static_cast<uint8_t>(v >> 8);
                p[2] = static_cast<uint8_t>(v);
                p[3] = 255;
            }
        Liq<liq_attr> attr(liq_attr_create());
        if (!attr) {
            error_ = "the quantizer could not start";
            return false;
        }
        // 255 colours, the transparent index the 256th.
        if (liq_set_max_colors(attr.get(), 255) != LIQ_OK) {
            error_ = "the quantizer could not start";
            return false;
        }
        Liq<liq_image> image(liq_image_create_rgba(attr.get(), rgba.data(), w, h, 0));
        liq_result* raw = nullptr;
        if (!image || liq_image_quantize(image.get(), attr.get(), &raw) != LIQ_OK) {
            error_ = "the quantizer could not reduce a frame's colours";
            return false;
        }
        Liq<liq_result> result(raw);
        liq_set_dithering_level(result.get(), 0);
        std::vector<uint8_t> indexes(count);
        if (liq_write_remapped_image(result.get(), image.get(), indexes.data(), count) != LIQ_OK) {
            error_ = "the quantizer could not reduce a frame's colours";
            return false;
        }
        const liq_palette* palette = liq_get_palette(result.get());
        for (unsigned i = 0; i < palette->count; ++i) {
            const liq_color& c = palette->entries[i];
            colours.push_back(uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b);
        }
        // A pixel whose reduced colour is the one shown already need not be
        // stored either.
        unchanged = false;
        for (int r = 0; r < h; ++r) {
            const uint32_t* now = shown(r);
            const uint8_t* in = indexes.data() + size_t(r) * w;
            uint16_t* out = local.data() + size_t(r) * w;
            for (int c = 0; c < w; ++c) {
                const bool same = !first_ && colours[in[c]] == (now[c] & rgb_mask);
                out[c] = static_cast<uint16_t>(same ? wildcard | in[c] : in[c]);
                unchanged = unchanged || same;
            }
        }
    }
    const int n = static_cast<int>(colours.size());

    // The ways to store it, each a candidate encoding of one source: the
    // global table with one transparent index or another, or a table of the
    // frame's own.
    struct Source {
        std::vector<uint16_t> symbols;
        std::vector<uint8_t> table;  // empty: the global one
        int min_code_size = 0, transparent = -1;
        bool global = false;
        ColourSlots after;  // the global table with the frame's colours in it
    };
    std::vector<Source> sources;

    Source own;
    {
        // A table of its own: the colours, the transparent index after them,
        // in as few entries (a power of two, at least two) as hold them.
        const int transparent = unchanged ? n : -1;
        const int used = n + (unchanged ? 1 : 0);
        const int bits = std::max(1, bits_for(used - 1));
        own.table.assign(size_t(3) << bits, 0);
        for (int i = 0; i < n; ++i) {
            own.table[3 * i] = static_cast<uint8_t>(colours[i] >> 16);
            own.table[3 * i + 1] = static_cast<uint8_t>(colours[i] >> 8);
            own.table[3 * i + 2] = static_cast<uint8_t>(colours[i]);
        }
        own.min_code_size = std::max(2, bits);
        own.transparent = transparent;
    }
    {
        // The global table, with the colours it has not yet added, if they fit.
        // The frame's most frequent colours first, so that frames after it,
        // which mostly show them again, find them at low indexes and need
        // fewer bits a code.
        std::vector<size_t> uses(static_cast<size_t>(n), 0);
        for (const uint16_t p : local)
            if (!(p & wildcard)) ++uses[p];
        std::vector<int> order(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return uses[a] > uses[b]; });
        ColourSlots g = state_->global;
        std::vector<int> to_global(static_cast<size_t>(n));
        bool fits = true;
        for (int i = 0; i < n && fits; ++i) {
            to_global[order[i]] = g.slot(colours[order[i]], state_->entries);
            fits = to_global[order[i]] >= 0;
        }
        int transparent = -1, highest = 0;
        std::vector<bool> used(size_t(state_->entries), false);
        if (fits) {
            for (const int v : to_global) {
                highest = std::max(highest, v);
                used[v] = true;
            }
            if (unchanged) {
                // The lowest index this frame's colours do not take, so that
                // it needs no more bits a code than they do.
                transparent = int(std::find(used.begin(), used.end(), false) - used.begin());
                highest = std::max(highest, transparent);
                fits = transparent < state_->entries;
            }
        }
        if (fits) {
            const int min_code_size = std::max(2, bits_for(highest));
            auto store = [&](int t) {
                Source s;
                s.symbols.resize(count);
                for (int r = 0; r < h; ++r) {
                    const uint32_t* now = shown(r);
                    const uint16_t* in = local.data() + size_t(r) * w;
                    uint16_t* out = s.symbols.data() + size_t(r) * w;
                    for (int c = 0; c < w; ++c) {
                        if (!(in[c] & wildcard)) {
                            out[c] = static_cast<uint16_t>(to_global[in[c]]);
                            continue;
                        }
                        const int v = g.find(now[c]);
                        out[c] = static_cast<uint16_t>(
                            wildcard | (v < 0 || v >= (1 << min_code_size) ? none : v));
                    }
                }
                s.min_code_size = min_code_size;
                s.transparent = t;
                s.global = true;
                s.after = g;
                sources.push_back(std::move(s));
            };
            store(transparent);
            if (unchanged) {
                // Or the index of the colour most pixels that did not change
                // show, if the frame's colours do not take it: they are then
                // that index either way, and the others may be it too.
                std::vector<size_t> shows(size_t(state_->entries), 0);
                for (int r = 0; r < h; ++r) {
                    const uint32_t* now = shown(r);
                    const uint16_t* in = local.data() + size_t(r) * w;
                    for (int c = 0; c < w; ++c)
                        if (in[c] & wildcard) {
                            const int v = g.find(now[c]);
                            if (v >= 0 && v < (1 << min_code_size) && !used[v]) ++shows[v];
                        }
                }
                const int most = int(std::max_element(shows.begin(), shows.end()) - shows.begin());
                if (shows[most] > 0 && most != transparent) store(most);
            }
        }
    }
    own.symbols = std::move(local);
    sources.push_back(std::move(own));

    // The global table with its first transparent index (or the own table
    // alone, when the global one cannot take the frame) in each preference
    // and each treatment of a full dictionary, and the other sources with
    // colours preferred and the dictionary cleared when full: these win as
    // often as their best way would.
    struct Candidate {
        size_t source;
        Way way;
        Encoded frame;
    };
    std::vector<Candidate> candidates;
    // Groups of candidates in a row, of one source and preference, that
    // code the same up to where the dictionary fills.
    struct Group {
        size_t source;
        Way::Prefer prefer;
        size_t first, ways;
    };
    std::vector<Group> groups;
    auto group = [&](size_t from, Way::Prefer prefer, std::initializer_list<Way::Full> fulls) {
        groups.push_back({from, prefer, candidates.size(), fulls.size()});
        for (const Way::Full full : fulls)
            candidates.push_back({from, {prefer, full}, {}});
    };
    for (const Way::Prefer prefer : {Way::colour, Way::transparent}) {
        if (sources[0].transparent < 0 && prefer != Way::colour) continue;  // the same
        group(0, prefer, {Way::clear_full, Way::keep_while_good, Way::keep_while_good_long});
    }
    for (size_t s = 1; s < sources.size(); ++s)
        group(s, Way::colour, {Way::clear_full});
    for (Candidate& cand : candidates) {
        const Source& src = sources[cand.source];
        Encoded& e = cand.frame;
        e.k = k;
        e.transparent = src.transparent;
        e.bytes.push_back(0x2C);
        put16(e.bytes, x);
        put16(e.bytes, y);
        put16(e.bytes, w);
        put16(e.bytes, h);
        if (src.table.empty()) {
            e.bytes.push_back(0);
        } else {
            e.bytes.push_back(
                static_cast<uint8_t>(0x80 | (bits_for(int(src.table.size() / 3) - 1) - 1)));
            e.bytes.insert(e.bytes.end(), src.table.begin(), src.table.end());
        }
    }
    // Jobs on as many threads as there are of them, up to threads_: each
    // alone, so that the bytes are the same on any number of threads (and
    // in the browser's single thread). job(i, coder) for i below `jobs`.
    auto run = [&](size_t jobs, const std::function<void(size_t, Lzw&)>& job) {
        if (jobs == 0) return;
#if defined(INTRO_GIF_THREADS)
        // A small rectangle (a character typed) is coded faster than
        // threads wake.
        if (state_->workers && count >= threaded_pixels) {
            while (state_->lzw.size() < size_t(state_->workers->threads()))
                state_->lzw.push_back(std::make_unique<Lzw>());
            state_->workers->run(jobs,
                                 [&](size_t i, int slot) { job(i, *state_->lzw[size_t(slot)]); });
            return;
        }
#endif
        if (state_->lzw.empty()) state_->lzw.push_back(std::make_unique<Lzw>());
        for (size_t i = 0; i < jobs; ++i)
            job(i, *state_->lzw[0]);
    };
    // First each group up to where its dictionary fills (to the end when
    // it never does: its ways are then the same); then from there, on
    // copies of the coder, in each way.
    while (state_->prefix.size() < groups.size())
        state_->prefix.push_back(std::make_unique<Lzw>());
    std::vector<uint8_t> paused(groups.size(), 0);
    run(groups.size(), [&](size_t i, Lzw&) {
        const Group& g = groups[i];
        const Source& src = sources[g.source];
        Lzw& prefix = *state_->prefix[i];
        prefix.start(src.symbols.data(), src.symbols.size(), src.min_code_size, src.transparent,
                     g.prefer);
        if (!prefix.run(Way::clear_full, true)) {
            paused[i] = 1;
            return;
        }
        prefix.finish(candidates[g.first].frame.bytes);
        for (size_t f = 1; f < g.ways; ++f)
            candidates[g.first + f].frame.bytes = candidates[g.first].frame.bytes;
    });
    std::vector<std::pair<size_t, size_t>> rest;  // group, candidate
    for (size_t i = 0; i < groups.size(); ++i)
        if (paused[i])
            for (size_t f = 0; f < groups[i].ways; ++f)
                rest.emplace_back(i, groups[i].first + f);
    run(rest.size(), [&](size_t j, Lzw& lzw) {
        Candidate& cand = candidates[rest[j].second];
        lzw = *state_->prefix[rest[j].first];
        lzw.run(cand.way.full, false);
        lzw.finish(cand.frame.bytes);
    });

    size_t at = 0;
    for (size_t i = 1; i < candidates.size(); ++i)
        if (candidates[i].frame.bytes.size() < candidates[at].frame.bytes.size()) at = i;
    const Source& chosen = sources[candidates[at].source];
    if (chosen.global) state_->global = chosen.after;
    Encoded best = std::move(candidates[at].frame);
    local = std::move(sources.back().symbols);

    // What a decoder shows from now on.
    for (int r = 0; r < h; ++r) {
        const uint16_t* in = local.data() + size_t(r) * w;
        uint32_t* now = canvas_.data() + (y + r) * stride + x;
        for (int c = 0; c < w; ++c)
            if (!(in[c] & wildcard)) now[c] = colours[in[c]];
    }
    first_ = false;
    pending_.push_back(std::move(best));
    return true;
}

bool Animation::put(const Encoded& f, uint64_t delay) {
    const int centiseconds = static_cast<int>(std::min<uint64_t>(delay, 65535));
    // Each frame draws over the one before (disposal 1, "do not dispose").
    std::vector<uint8_t> control = {0x21, 0xF9, 4,
                                    static_cast<uint8_t>(1 << 2 | (f.transparent >= 0 ? 1 : 0))};
    put16(control, centiseconds);
    control.push_back(static_cast<uint8_t>(f.transparent >= 0 ? f.transparent : 0));
    control.push_back(0);
    return write(control) && write(f.bytes);
}

bool Animation::finish(long frames) {
    if (!error_.empty()) return false;
    if (pending_.empty()) {
        error_ = "no frames";
        return false;
    }
    // The last frame may be one recorded frame long, under the 2/100 s a
    // browser keeps: it then starts as much earlier, so that the delays
    // still add up to the whole.
    const uint64_t end = centiseconds_at(std::max(frames, pending_.back().k) + 1, period_);
    const uint64_t last = std::max<uint64_t>(2, end - centiseconds_at(pending_.back().k, period_));
    if (pending_.size() == 2) {
        const uint64_t start = centiseconds_at(pending_.front().k, period_);
        if (!put(pending_.front(), end - last > start ? end - last - start : 2)) return false;
    }
    if (!put(pending_.back(), last)) return false;
    pending_.clear();
    if (!write({0x3B})) return false;
    std::vector<uint8_t> table(size_t(3) * state_->entries, 0);
    for (size_t i = 0; i < state_->global.colours.size(); ++i) {
        table[3 * i] = static_cast<uint8_t>(state_->global.colours[i] >> 16);
        table[3 * i + 1] = static_cast<uint8_t>(state_->global.colours[i] >> 8);
        table[3 * i + 2] = static_cast<uint8_t>(state_->global.colours[i]);
    }
    error_ = sink_.rewrite(global_table_at, table.data(), table.size());
    return error_.empty();
}

}  // namespace gif
