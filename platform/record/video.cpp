#include "platform/record/video.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "lib/io/output_file.h"
#include "lib/view/view.h"
#include "platform/record/encoder.h"
#include "platform/record/ffmpeg_encoder.h"
#include "platform/record/gif_encoder.h"
#include "platform/record/mp4_segments.h"
#include "platform/record/webp_encoder.h"

namespace video {

// Looked at when a frame is put in and when the recording is finished; once it is true, the
// recording is abandoned with a reason.
std::atomic<bool> interrupted{false};

namespace {

// Only text is lowered, so tail must be given in lower case: "CLIP.MP4" ends with ".mp4", but
// nothing ends with ".MP4".
bool ends_with(std::string_view text, std::string_view tail) {
    if (text.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i) {
        char c = text[text.size() - tail.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != tail[i]) return false;
    }
    return true;
}

// A whole decimal number up to `max`, or -1.
int number(std::string_view text, int max) {
    // Six digits at most keep value at or below 999999, so the sum below cannot overflow an int.
    if (text.empty() || text.size() > 6) return -1;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value > max ? -1 : value;
}

}  // namespace

std::optional<Format> format_for(std::string_view path) {
    if (ends_with(path, ".mp4")) return Format::mp4;
    if (ends_with(path, ".webm")) return Format::webm;
    if (ends_with(path, ".gif")) return Format::gif;
    if (ends_with(path, ".webp")) return Format::webp;
    if (ends_with(path, ".png")) return Format::apng;
    return std::nullopt;
}

const char* format_name(Format format) {
    switch (format) {
        case Format::mp4:
            return "MP4";
        case Format::webm:
            return "WebM";
        case Format::gif:
            return "GIF";
        case Format::webp:
            return "WebP";
        case Format::apng:
            return "APNG";
    }
    return "";
}

unsigned usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

Rational frame_period() {
    const long long num = model::VgaModel::dots_per_frame;
    const long long den = model::VgaModel::dot_clock_hz;
    const long long g = std::gcd(num, den);
    return {num / g, den / g};
}

// Rounds up, so the recording is never shorter than asked. If T were 1/50 s, 50 ms would give
// (2500 + 999) / 1000 = 3 frames for an exact 2.5. Zero milliseconds still give one frame.
long frames_for_milliseconds(long long milliseconds) {
    const Rational t = frame_period();
    // ceil(ms / 1000 / T)
    const long long frames = (milliseconds * t.den + 1000 * t.num - 1) / (1000 * t.num);
    return static_cast<long>(std::max(1LL, frames));
}

void set_length(Options& options, std::optional<long long> milliseconds, long frames) {
    const Rational t = frame_period();
    const bool moving = options.format == Format::mp4 || options.format == Format::webm;
    if (!moving || options.fps.num == 0) {
        options.frames = milliseconds ? frames_for_milliseconds(*milliseconds) : frames;
        options.output_frames = moving ? options.frames : 0;
        return;
    }
    const long long f_num = options.fps.num, f_den = options.fps.den;
    // ceil(S x F), or ceil(N x T x F): the output instants j / F before the end.
    const long long count = milliseconds
                                ? (*milliseconds * f_num + 1000 * f_den - 1) / (1000 * f_den)
                                : (frames * t.num * f_num + t.den * f_den - 1) / (t.den * f_den);
    options.output_frames = static_cast<long>(std::max(1LL, count));
    // The VGA frame on the screen at the last instant, (count - 1) / F.
    options.frames =
        static_cast<long>((options.output_frames - 1) * f_den * t.den / (f_num * t.num) + 1);
}

void apply_default_size(Options& options) {
    if (options.native || options.width != 0) return;
    const bool video = options.format == Format::mp4 || options.format == Format::webm;
    options.width = video ? model::default_video_width : model::default_picture_width;
    options.height = video ? model::default_video_height : model::default_picture_height;
}

std::string parse_size(std::string_view text, Options& options) {
    if (text == "native") {
        options.native = true;
        options.width = view::frame_width;
        options.height = view::frame_height;
        return "";
    }
    const size_t x = text.find('x');
    const int w = x == std::string_view::npos ? -1 : number(text.substr(0, x), 99999);
    const int h = x == std::string_view::npos ? -1 : number(text.substr(x + 1), 99999);
    // A missing x or a bad number is -1 here, and -1 % 2 is -1, so it fails the first test: "640x"
    // ends up in this message too. Sides must be even because the 4:2:0 video formats share one
    // chroma sample among 2 x 2 pixels. The options are left as they were.
    if (w % 2 != 0 || h % 2 != 0 || w < min_side || h < min_side || w > max_width || h > max_height)
        return "--size wants WIDTHxHEIGHT, even numbers from " + std::to_string(min_side) + "x" +
               std::to_string(min_side) + " to " + std::to_string(max_width) + "x" +
               std::to_string(max_height) + ", or native, not '" + std::string(text) + "'";
    options.native = false;
    options.width = w;
    options.height = h;
    return "";
}

namespace {

// The output file: a temporary file, renamed into place at the end, or a
// device or FIFO written straight through.
class Target {
public:
    Target() = default;
    // It holds the temporary file's lock and removes the file.
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    // A reason when the output cannot be written at all. `streams`: the
    // encoder writes a device or FIFO as it goes (else it is given a
    // temporary file, copied there at the end).
    std::string open(const std::string& path, bool streams) {
        final_ = path;
        struct stat st {};
        std::string place = path;
        if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            // A link is followed: its target is replaced, the link kept.
            std::error_code ec;
            const auto target = std::filesystem::canonical(path, ec);
            if (ec) return std::strerror(ENOENT);
            place = target.string();
        }
        if (stat(place.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
            through_ = !S_ISREG(st.st_mode);
        } else if (errno != ENOENT) {
            return std::strerror(errno);
        }
        place_ = place;
        if (through_ && streams) return "";
        std::string folder;
        if (through_) {
            std::error_code ec;
            folder = std::filesystem::temp_directory_path(ec).string();
            if (ec) folder = "/tmp";
        } else {
            folder = std::filesystem::path(place).parent_path().string();
            if (folder.empty()) folder = ".";
            if (stat(folder.c_str(), &st) != 0) return std::strerror(errno);
            if (!S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
        }
        const std::string prefix =
            "." + std::filesystem::path(place).filename().string() + ".intro-record-";
        clear_stale(folder, prefix);
        return reserve(folder + "/" + prefix + "XXXXXX");
    }

    // Where the encoder writes: the temporary file, or the device itself.
    const std::string& file() const { return temp_.empty() ? place_ : temp_; }
    // Whether that is a device or FIFO, written as a stream.
    bool streamed() const { return temp_.empty(); }

    // Moves the written temporary file into place.
    std::string commit() {
        if (temp_.empty()) return "";
        if (!through_) {
            if (std::rename(temp_.c_str(), place_.c_str()) != 0) return std::strerror(errno);
            // Readable as any new file would be, not only by its owner.
            const mode_t mask = umask(0);
            umask(mask);
            chmod(place_.c_str(), 0666 & ~mask);
            temp_.clear();
            unlock();
            return "";
        }
        std::vector<uint8_t> bytes;
        if (std::string reason = io::read_input(temp_, SIZE_MAX, bytes); !reason.empty())
            return reason;
        return write(bytes);
    }

    // Writes bytes made in memory to the output, the temporary file unused.
    std::string write(const std::vector<uint8_t>& bytes) {
        discard();
        return io::write_output(final_, bytes);
    }

    void discard() {
        if (!temp_.empty()) std::remove(temp_.c_str());
        temp_.clear();
        unlock();
    }
    ~Target() { discard(); }

private:
    // Makes the temporary file from `pattern` and locks it for as long as
    // this run writes it.
    std::string reserve(std::string pattern) {
        for (int attempt = 0; attempt < 8; ++attempt) {
            std::string name = pattern;
            const int fd = mkstemp(name.data());
            if (fd < 0) return std::strerror(errno);
            fcntl(fd, F_SETFD, FD_CLOEXEC);
            struct stat held {
            }, named{};
            // Another run may have taken it for a stale one between mkstemp
            // and the lock; then it is gone, and another name is taken.
            if (flock(fd, LOCK_EX) == 0 && fstat(fd, &held) == 0 &&
                lstat(name.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
                held.st_dev == named.st_dev) {
                lock_ = fd;
                temp_ = name;
                return "";
            }
            close(fd);
        }
        return std::strerror(EEXIST);
    }

    // Removes the temporary files of this output that killed runs left in
    // `folder`: those whose lock no process holds.
    static void clear_stale(const std::string& folder, const std::string& prefix) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            const std::string name = entry.path().filename().string();
            if (!name.starts_with(prefix) || name.size() != prefix.size() + 6) continue;
            const int fd = ::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) continue;
            struct stat st {};
            if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0)
                ::unlink(entry.path().c_str());
            close(fd);
        }
    }

    void unlock() {
        if (lock_ >= 0) close(lock_);
        lock_ = -1;
    }

    std::string final_, place_, temp_;
    bool through_ = false;
    int lock_ = -1;
};

// Animated WebP (webp_encoder.cpp) and GIF (gif_encoder.cpp), behind the
// encoders' face.
class WebpFace : public Encoder {
public:
    std::string open(const Options& o, const std::string& path) {
        return webp_.open(o.width, o.height, path);
    }
    std::string write(Job& job) override { return webp_.add(job.k, job.pixels.data()); }
    std::string finish(long frames) override { return webp_.finish(frames); }

private:
    WebpEncoder webp_;
};

class GifFace : public Encoder {
public:
    std::string open(const Options& o, const std::string& path) { return gif_.open(o, path); }
    std::string write(Job& job) override { return gif_.add(job.k, job.pixels.data()); }
    std::string finish(long frames) override { return gif_.finish(frames); }

private:
    GifEncoder gif_;
};

}  // namespace

class Recording::Impl {
public:
    explicit Impl(const Options& o) : options_(o) {}

    std::string start() {
        const bool video = options_.format == Format::mp4 || options_.format == Format::webm;
        if (std::string r = target_.open(options_.path, video); !r.empty()) return r;
        av_log_set_level(AV_LOG_QUIET);
        progress_ = isatty(STDERR_FILENO) == 1;
        started_ = std::chrono::steady_clock::now();
        if (options_.format == Format::mp4) {
            segments_ = std::make_unique<Segments>();
            return segments_->open(options_, target_.file(), target_.streamed(), usable_cores());
        }
        switch (options_.format) {
            case Format::mp4:
            case Format::webm:
            case Format::apng: {
                auto e = std::make_unique<FfmpegEncoder>();
                if (std::string r = e->open(options_, target_.file(), target_.streamed());
                    !r.empty())
                    return r;
                encoder_ = std::move(e);
                break;
            }
            case Format::webp: {
                auto e = std::make_unique<WebpFace>();
                if (std::string r = e->open(options_, target_.file()); !r.empty()) return r;
                encoder_ = std::move(e);
                break;
            }
            case Format::gif: {
                auto e = std::make_unique<GifFace>();
                if (std::string r = e->open(options_, target_.file()); !r.empty()) return r;
                encoder_ = std::move(e);
                break;
            }
        }
        const unsigned threads = std::clamp(usable_cores(), 2u, 4u);
        for (unsigned i = 0; i < threads; ++i)
            workers_.emplace_back([this] { work(); });
        writer_ = std::thread([this] { write_all(); });
        return "";
    }

    // Joins the workers only. The writer must have been joined by finish() or abandon() before
    // this, which ~Recording ensures by calling abandon().
    ~Impl() { stop(); }

    // The output stamps that show frame k.
    std::vector<int64_t> stamps(long k) const {
        const Rational t = frame_period();
        switch (options_.format) {
            case Format::gif:
                if (!GifEncoder::wants(k)) return {};
                return {k};
            case Format::webp:
                return {k};
            case Format::apng:
                return {av::apng_stamp(k)};
            case Format::mp4:
            case Format::webm:
                break;
        }
        if (options_.fps.num == 0) return {k - 1};
        // Output frame j, at j / F seconds, shows frame k when
        // (k - 1) T <= j / F < k T: j from ceil((k - 1) T F) to ceil(k T F) - 1,
        // and before the end.
        const long long f_num = options_.fps.num, f_den = options_.fps.den;
        auto first_at = [&](long long frame) {
            return (frame * t.num * f_num + t.den * f_den - 1) / (t.den * f_den);
        };
        std::vector<int64_t> out;
        for (long long j = first_at(k - 1);
             j < std::min<long long>(first_at(k), options_.output_frames); ++j)
            out.push_back(j);
        return out;
    }

    std::string put(long k, const model::Frame& frame) {
        last_ = k;
        std::vector<int64_t> s = stamps(k);
        if (s.empty()) return "";
        if (segments_) {
            show_progress(k);
            return segments_->put(frame, s);
        }
        std::unique_ptr<Job> job;
        {
            // A few frames a worker in flight, no more.
            std::unique_lock lock(mutex_);
            space_.wait(lock,
                        [&] { return order_.size() < 3 * workers_.size() || !failure_.empty(); });
            if (!failure_.empty()) return failure_;
            if (!spare_.empty()) {
                job = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        if (!job) job = std::make_unique<Job>();
        job->k = k;
        job->stamps = std::move(s);
        job->frame.take(frame);
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(job.get());
            order_.push_back(std::move(job));
        }
        wake_.notify_one();
        show_progress(k);
        return "";
    }

    std::string finish() {
        if (segments_) {
            std::string r = segments_->finish();
            segments_.reset();  // closes the file
            clear_progress();
            return r.empty() ? target_.commit() : r;
        }
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        ready_.notify_all();
        if (writer_.joinable()) writer_.join();
        stop();
        if (!failure_.empty()) return failure_;
        // The last frame recorded, which is before the asked length when
        // Esc ended the intro early, is shown to its end and no longer.
        if (std::string r = encoder_->finish(last_); !r.empty()) return r;
        if (progress_) std::fputs("\r\033[K", stderr);
        progress_ = false;
        if (const std::vector<uint8_t>* bytes = encoder_->bytes()) return target_.write(*bytes);
        encoder_.reset();  // closes the file
        return target_.commit();
    }

    void abandon() {
        clear_progress();
        segments_.reset();
        {
            std::lock_guard lock(mutex_);
            abandoned_ = true;
        }
        ready_.notify_all();
        if (writer_.joinable()) writer_.join();
        stop();
        encoder_.reset();
        target_.discard();
    }

private:
    void work() {
        av::WorkerState state(options_);
        for (;;) {
            Job* job = nullptr;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (queue_.empty()) return;
                job = queue_.front();
                queue_.pop_front();
            }
            encoder_->make(state, *job);
            {
                std::lock_guard lock(mutex_);
                done_.push_back(job);
            }
            ready_.notify_all();
        }
    }

    // The encoder's thread: the frames in order as the workers finish them,
    // so that the encoder's own serial work runs beside the model's.
    void write_all() {
        for (;;) {
            Job* next = nullptr;
            {
                std::unique_lock lock(mutex_);
                // True once the oldest job in flight has been made. Workers finish in any order:
                // with frames 5, 6 and 7 in flight and 6 and 7 made, the writer still waits for 5.
                auto done = [&] {
                    return !order_.empty() && std::find(done_.begin(), done_.end(),
                                                        order_.front().get()) != done_.end();
                };
                ready_.wait(lock,
                            [&] { return abandoned_ || done() || (closing_ && order_.empty()); });
                // Being abandoned counts for more than a job that is ready. Otherwise, waking
                // without one means that the last frame is in and everything has been written.
                if (abandoned_ || !done()) return;
                next = order_.front().get();
                done_.erase(std::find(done_.begin(), done_.end(), next));
            }
            // The slow part runs without the lock. The pointer stays good because only this thread
            // takes jobs out of order_.
            std::string r = encoder_->write(*next);
            {
                std::lock_guard lock(mutex_);
                // Its buffers serve a later frame.
                spare_.push_back(std::move(order_.front()));
                order_.pop_front();
                if (!r.empty()) failure_ = r;
            }
            space_.notify_all();
            // The remaining jobs stay in order_ unwritten; failure_ is what tells put() and
            // finish() not to wait for them.
            if (!r.empty()) return;
        }
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            // Jobs not yet begun are dropped, which lets the workers leave at once. order_ still
            // owns them.
            queue_.clear();
        }
        wake_.notify_all();
        for (std::thread& t : workers_)
            t.join();
        workers_.clear();
    }

    void clear_progress() {
        if (progress_) std::fputs("\r\033[K", stderr);
        progress_ = false;
    }

    void show_progress(long k) {
        if (!progress_) return;
        const auto now = std::chrono::steady_clock::now();
        // At most five updates a second, so that drawing the line does not slow the recording.
        if (now - shown_ < std::chrono::milliseconds(200)) return;
        shown_ = now;
        const double seconds = std::chrono::duration<double>(now - started_).count();
        // The code before the text returns to the start of the line and clears it, so each update
        // replaces the last. The division needs options_.frames to be at least 1, as
        // frames_for_milliseconds() gives.
        std::fprintf(stderr, "\r\033[K%s: frame %ld of %ld (%ld%%), %.1f s", options_.path.c_str(),
                     k, options_.frames, k * 100 / options_.frames, seconds);
        std::fflush(stderr);
    }

    Options options_;
    Target target_;
    std::unique_ptr<Encoder> encoder_;
    std::unique_ptr<Segments> segments_;  // MP4's encoders

    std::mutex mutex_;
    std::condition_variable wake_, ready_, space_;
    std::deque<Job*> queue_;                   // waiting for a worker
    std::vector<Job*> done_;                   // made, not yet written
    std::deque<std::unique_ptr<Job>> order_;   // every job in flight, in order
    std::vector<std::unique_ptr<Job>> spare_;  // written, to be used again
    bool stopping_ = false;
    std::vector<std::thread> workers_;
    std::thread writer_;
    bool closing_ = false;    // every frame is in
    bool abandoned_ = false;  // nothing more is written
    std::string failure_;     // the encoder's, from its thread
    long last_ = 0;           // the last frame put

    bool progress_ = false;
    std::chrono::steady_clock::time_point started_, shown_;
};

Recording::Recording(const Options& options) : impl_(std::make_unique<Impl>(options)) {
    // A constructor has no result to return, so the reason is kept, and the threads and temporary
    // file are not left waiting for the destructor.
    reason_ = impl_->start();
    if (!reason_.empty()) impl_->abandon();
}

Recording::~Recording() {
    // A recording destroyed before finish() leaves no temporary file, and whatever stood at the
    // output path is untouched.
    if (impl_) impl_->abandon();
}

bool Recording::put(long k, const model::Frame& frame) {
    if (failed()) return false;
    if (interrupted) reason_ = "interrupted, nothing written";
    if (reason_.empty()) reason_ = impl_->put(k, frame);
    if (failed()) impl_->abandon();
    return !failed();
}

bool Recording::finish() {
    if (failed()) return false;
    // Checked before the encoder is finished, so an interrupt seen here leaves the old output in
    // place.
    reason_ = interrupted ? "interrupted, nothing written" : impl_->finish();
    if (failed()) impl_->abandon();
    return !failed();
}

}  // namespace video
