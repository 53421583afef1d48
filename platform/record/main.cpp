// intro-record: the headless front end. Runs the intro on the host's VGA
// model as fast as the machine allows and writes the frames it scans out.
//
//   intro-record --frames N --out DIR     DIR/frame-00001.png ... (320 x 400 RGB)
//   intro-record --frames N --raw         rgb24 frames on standard output
//   intro-record --frames N --hashes      "frame hash" lines on standard output
//   intro-record --video FILE             FILE.mp4, .webm, .gif, .webp or .png
//                                         (APNG); by default the four pages once
//                                         and back to the first
//   --size WxH | native                   (--video) the output's size, scaled by
//                                         the window's rule; native: 320 x 400
//   --fps F                               (--video: MP4, WebM) output frames a
//                                         second instead of the VGA's 70.086,
//                                         up to three decimals (29.97)
//   --seconds S                           (--video) the length, instead of
//                                         --frames
//   --key FRAME:HEX (repeatable)          the keyboard controller receives scan
//                                         code HEX just before frame FRAME's
//                                         sample (0: already there at start)
//   --exe FILE                            plays the resources of that INTRO.EXE
//                                         (one intro-make made) instead of the
//                                         ones built in
//
// After frame N the Esc make code arrives, so the intro leaves through its own
// exit path; its closing message goes to standard output (standard error with
// --raw) and the recorder exits with the intro's return code.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/exe/exe_resources.h"
#include "lib/io/output_file.h"
#include "lib/io/program.h"
#include "platform/model/machine.h"
#include "platform/model/session.h"
#include "platform/record/frame_io.h"
#include "platform/record/png_pool.h"
#include "platform/record/video.h"
#include "video/vga.h"

namespace {

// --help's notes give the default length in frames.
static_assert(video::default_frames == 2637, "the notes below say the default length");

constexpr io::Program program{
    "intro-record",
    "intro-record (--frames N (--out DIR | --raw | --hashes) | --video FILE [--size WxH|native] "
    "[--fps F] [--frames N | --seconds S]) [--exe FILE] [--key FRAME:HEX]...",
    "Runs the intro headless and writes the frames it scans out: PNG files in DIR\n"
    "(made if the folder it goes in exists), rgb24 on standard output, or hashes.\n"
    "--video writes FILE.mp4 (H.264), .webm (VP9), .gif, .webp or .png (APNG, the\n"
    "three lossless and looping) at --size (by the window's rule: 1440x1080 for a\n"
    "video, 640x480 for a picture; native: the 320x400 frames) and --fps (a video:\n"
    "the VGA's own 70.086 by default); its default length is 2637 frames, the four\n"
    "pages once and back to the first typed whole.\n"
    "--key delivers scan code HEX just before frame FRAME's sample; Esc follows the\n"
    "last frame. --exe plays the resources of an INTRO.EXE that intro-make made.\n"};

// A wrong call: the usage line and what was wrong, exit 2.
[[noreturn]] void refuse(const std::string& reason) {
    std::exit(program.usage(reason));
}

// "intro-record: SUBJECT: REASON", exit 1.
[[noreturn]] void fail(const std::string& subject, const std::string& reason) {
    std::exit(program.fail(subject, reason));
}
[[noreturn]] void fail(const std::string& message) {
    std::exit(program.fail(message));
}

enum class Output { none, png, raw, hashes, video };

struct Recorder {
    long frames = 0;
    Output output = Output::none;
    std::string dir;
    video::Options video;
    std::optional<std::string> exe;
    std::multimap<long, uint8_t> keys;  // frame -> scan codes, in order given
};

// A number of digits only: no sign, no spaces, no prefix, at most `max`.
std::optional<long> parse_number(std::string_view text, int base, long max) {
    if (text.empty() || text.size() > 12) return std::nullopt;
    long value = 0;
    for (const char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0 || digit >= base) return std::nullopt;
        value = value * base + digit;
        if (value > max) return std::nullopt;
    }
    return value;
}

// A decimal with up to three places, as thousandths: digits only before the
// point, no sign or spaces, the whole part at most `max_whole`.
std::optional<long long> parse_thousandths(std::string_view text, long max_whole) {
    const size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    std::string_view part = dot == std::string_view::npos ? "" : text.substr(dot + 1);
    if (whole.empty() || part.size() > 3 || (dot != std::string_view::npos && part.empty()))
        return std::nullopt;
    const std::optional<long> w = parse_number(whole, 10, max_whole);
    std::string thousandths(part);
    thousandths.resize(3, '0');
    const std::optional<long> t = parse_number(thousandths, 10, 999);
    if (!w || !t) return std::nullopt;
    return *w * 1000LL + *t;
}

// Seconds with up to three decimals, as milliseconds, at most a day.
std::optional<long long> parse_seconds(std::string_view text) {
    const std::optional<long long> total = parse_thousandths(text, 86400);
    if (!total || *total < 1 || *total > 86400000) return std::nullopt;
    return total;
}

// Frames a second with up to three decimals, from 1 to 70.086 (no faster
// than the VGA, whose every frame is then shown at most once), in lowest
// terms: 29.97 is 2997/100 exactly.
std::optional<video::Rational> parse_rate(std::string_view text) {
    const std::optional<long long> thousandths = parse_thousandths(text, 70);
    if (!thousandths || *thousandths < 1000 || *thousandths > 70086) return std::nullopt;
    const long long g = std::gcd(*thousandths, 1000LL);
    return video::Rational{*thousandths / g, 1000 / g};
}

Recorder parse(int argc, char** argv) {
    Recorder r;
    if (io::Program::asks_for_help(io::arguments(argc, argv))) std::exit(program.help());
    if (argc < 2) refuse("");
    bool frames_given = false;
    std::optional<std::string> size;
    std::optional<long long> milliseconds;
    std::optional<video::Rational> fps;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) refuse(io::needs_value(arg));
            const std::string v = argv[++i];
            if (v.empty()) refuse(io::empty_value(arg));
            return v;
        };
        // The same output twice is said as any option given twice is; two
        // different ones are a choice to make.
        auto set_output = [&](Output o) {
            if (r.output == o) refuse(io::given_twice(arg));
            if (r.output != Output::none)
                refuse("give only one of --out, --raw, --hashes and --video");
            r.output = o;
        };
        if (arg == "--frames") {
            if (frames_given) refuse(io::given_twice("--frames"));
            frames_given = true;
            const std::optional<long> n = parse_number(value(), 10, 10000000);
            if (!n || *n < 1) refuse("--frames wants a number from 1 to 10000000");
            r.frames = *n;
        } else if (arg == "--out") {
            set_output(Output::png);
            r.dir = value();
        } else if (arg == "--raw") {
            set_output(Output::raw);
        } else if (arg == "--hashes") {
            set_output(Output::hashes);
        } else if (arg == "--video") {
            set_output(Output::video);
            r.video.path = value();
            const std::optional<video::Format> format = video::format_for(r.video.path);
            if (!format)
                refuse(
                    "--video FILE wants a name ending in .mp4, .webm, .gif, .webp or .png, not '" +
                    r.video.path + "'");
            r.video.format = *format;
        } else if (arg == "--size") {
            if (size) refuse(io::given_twice("--size"));
            size = value();
        } else if (arg == "--fps") {
            if (fps) refuse(io::given_twice("--fps"));
            fps = parse_rate(value());
            if (!fps)
                refuse(
                    "--fps wants a number from 1 to 70.086 with up to three decimals, such as 25 "
                    "or 29.97 (the VGA shows 70.086 frames a second)");
        } else if (arg == "--seconds") {
            if (milliseconds) refuse(io::given_twice("--seconds"));
            milliseconds = parse_seconds(value());
            if (!milliseconds) refuse("--seconds wants a time from 0.001 to 86400, such as 12.5");
        } else if (arg == "--key") {
            const std::string key = value();
            const size_t colon = key.find(':');
            std::optional<long> frame, code;
            if (colon != std::string::npos) {
                frame = parse_number(std::string_view(key).substr(0, colon), 10, 10000000);
                const std::string_view hex = std::string_view(key).substr(colon + 1);
                if (hex.size() <= 2) code = parse_number(hex, 16, 0xFF);
            }
            if (!frame || !code)
                refuse("--key wants FRAME:HEX, for example 100:1C, not '" + key + "'");
            r.keys.emplace(*frame, static_cast<uint8_t>(*code));
        } else if (arg == "--exe") {
            if (r.exe) refuse(io::given_twice("--exe"));
            r.exe = value();
        } else if (io::is_option(arg)) {
            refuse(io::unknown_option(arg));
        } else {
            refuse(io::unexpected_argument(arg));
        }
    }
    if (r.output != Output::video && r.frames == 0) refuse(io::required("--frames N"));
    if (r.output == Output::none)
        refuse("say where the frames go: --out DIR, --raw, --hashes or --video FILE");
    if (r.output != Output::video) {
        if (size || fps || milliseconds) refuse("--size, --fps and --seconds go with --video");
        return r;
    }
    if (frames_given && milliseconds) refuse("give --frames or --seconds, not both");
    const bool moving =
        r.video.format == video::Format::mp4 || r.video.format == video::Format::webm;
    if (fps && !moving)
        refuse(std::string("--fps is for MP4 and WebM: ") + video::format_name(r.video.format) +
               " keeps every frame at its time");
    if (fps) r.video.fps = *fps;
    video::set_length(r.video, milliseconds, frames_given ? r.frames : video::default_frames);
    r.frames = r.video.frames;
    if (size) {
        if (const std::string why = video::parse_size(*size, r.video); !why.empty()) refuse(why);
    }
    video::apply_default_size(r.video);
    return r;
}

// Makes DIR when it is not there; true when this run made it.
bool prepare_dir(const std::string& dir) {
    struct stat st {};
    const bool there = ::stat(dir.c_str(), &st) == 0;
    if (std::string fault = io::ready_folder(dir); !fault.empty()) fail(dir, fault);
    // Find out now, not after minutes of frames, that the directory takes files.
    const std::string probe = dir + "/.intro-record-probe";
    FILE* f = std::fopen(probe.c_str(), "wb");
    if (f == nullptr) fail(dir, std::strerror(errno));
    std::fclose(f);
    std::error_code ec;
    std::filesystem::remove(probe, ec);
    return !there;
}

// The frame number a name of --out's, "frame-00001.png" and on, stands for,
// or 0.
long frame_file_number(const std::string& name) {
    if (!name.starts_with("frame-") || !name.ends_with(".png")) return 0;
    const std::string digits = name.substr(6, name.size() - 10);
    const std::optional<long> n = parse_number(digits, 10, 10000000);
    if (!n || *n < 1) return 0;
    char spelt[32];
    std::snprintf(spelt, sizeof spelt, "%05ld", *n);
    return digits == spelt ? *n : 0;
}

// Refuses, before anything is written, an output that is the EXE it plays
// under whatever name: the video's file, one of the frame files --out writes
// (another link to it in DIR counts), or standard output sent to it.
void refuse_output_over_exe(const Recorder& r) {
    if (!r.exe) return;
    const std::string& exe = *r.exe;
    const std::string refusal = "is the input " + exe + "; not overwritten";
    if (r.output == Output::video) {
        if (io::same_file(r.video.path, exe)) fail(r.video.path, refusal);
        return;
    }
    struct stat input {};
    if (::stat(exe.c_str(), &input) != 0) return;  // the loader says why
    auto is_input = [&](const struct stat& st) {
        return st.st_dev == input.st_dev && st.st_ino == input.st_ino;
    };
    if (r.output == Output::png) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(r.dir, ec)) {
            const long n = frame_file_number(entry.path().filename().string());
            struct stat st {};
            if (n >= 1 && n <= r.frames && ::stat(entry.path().c_str(), &st) == 0 && is_input(st))
                fail(entry.path().string(), refusal);
        }
        return;
    }
    struct stat out {};
    if (::fstat(STDOUT_FILENO, &out) == 0 && is_input(out)) fail("standard output", refusal);
}

// Ctrl+C, a hang-up and a termination end a recording, which then keeps
// nothing and says so; a signal the recorder was started with ignored (nohup,
// a background job) stays ignored.
void catch_interruptions() {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = [](int) { video::interrupted = true; };
        sigaction(signal, &action, nullptr);
    }
}

// What a recording that ended before its first frame says.
const std::string no_frame = "no frame to record: Esc came before the first frame";

void feed_keys(const Recorder& r, model::Machine& machine, long frame) {
    auto range = r.keys.equal_range(frame);
    for (auto it = range.first; it != range.second; ++it)
        machine.keyboard_data = it->second;
}

[[noreturn]] void fail_stdout() {
    fail("standard output", std::strerror(errno));
}

// Hands one frame to its output; false, with the reason in `error`, when
// writing failed.
class Sink {
public:
    explicit Sink(const Recorder& r) : r_(r) {
        if (r.output == Output::png) pool_.emplace(r.dir);
        if (r.output == Output::video) {
            video_.emplace(r.video);
            if (video_->failed()) fail_video();
        }
    }

    bool put(long k, const model::Frame& frame) {
        if (r_.output == Output::video) {
            if (!video_->put(k, frame)) fail_video();
        } else if (r_.output == Output::png) {
            return pool_->submit(k, frame);
        } else if (r_.output == Output::raw) {
            frame_io::to_rgb24(frame, rgb_.data());
            if (std::fwrite(rgb_.data(), 1, rgb_.size(), stdout) != rgb_.size()) fail_stdout();
        } else {
            // Checked each line, so that a full output ends the run at once.
            if (std::printf("%ld %s\n", k, frame_io::hash(frame).c_str()) < 0 ||
                std::ferror(stdout))
                fail_stdout();
        }
        return true;
    }

    // Drops what was begun: the video's temporary file, the PNG workers.
    void abandon() {
        video_.reset();
        if (pool_) pool_->finish();
    }

    // Waits for the frames still being written.
    void finish() {
        if (pool_ && !pool_->finish()) fail(pool_->error());
        if (video_ && !video_->finish()) fail_video();
    }

private:
    [[noreturn]] void fail_video() {
        const std::string reason = video_->reason();
        video_.reset();  // nothing of the file is left
        fail(r_.video.path, reason);
    }

    const Recorder& r_;
    std::optional<PngPool> pool_;
    std::optional<video::Recording> video_;
    std::vector<uint8_t> rgb_ = std::vector<uint8_t>(frame_io::rgb24_size);
};

}  // namespace

int main(int argc, char** argv) {
    // A file-size limit (ulimit -f) is a failed write with its reason, "File
    // too large", handled as a full disk is, not a death without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    const Recorder r = parse(argc, argv);
    refuse_output_over_exe(r);
    // Kept for the whole run: the core reads the resources from its bytes.
    exe::HostResources resources;
    if (r.exe) {
        if (std::string error = exe::load_resources_from_file(*r.exe, resources); !error.empty())
            fail(error);
        exe::bind_resources(resources);
    }
    const bool made_dir = r.output == Output::png && prepare_dir(r.dir);
    if (r.output == Output::video) catch_interruptions();

    auto machine = std::make_unique<model::Machine>();
    // A video takes the frames' indexes and palette; only --raw, --hashes
    // and --out read the colours of every pixel.
    if (r.output == Output::video) machine->vga.set_rgba_always(false);
    Sink sink(r);
    auto session = std::make_unique<model::Session>();
    feed_keys(r, *machine, 0);
    session->start(*machine);
    long recorded = 0;
    for (long turn = 1;; ++turn) {
        // Frame turn - 1 is scanned out during this turn's wait for the
        // retrace, so what arrives now is what this turn's sample reads.
        feed_keys(r, *machine, turn);
        if (turn - 1 >= r.frames) machine->keyboard_data = vga::scan_code::escape_make;
        const bool leaving = session->step();
        if (session->new_frame() != nullptr) {
            const long k = session->frame_number();
            if (k >= 1 && k <= r.frames) {
                if (!sink.put(k, machine->vga.frame())) break;
                ++recorded;
            }
        }
        if (leaving) break;
    }
    if (recorded == 0) {
        // An empty file or folder would pass for a recording.
        sink.abandon();
        if (made_dir) ::rmdir(r.dir.c_str());
        if (r.output == Output::video) fail(r.video.path, no_frame + "; nothing written");
        if (r.output == Output::png) fail(r.dir, no_frame + "; nothing written");
        fail(no_frame);
    }
    sink.finish();
    session->exit();

    const model::Text text = session->closing_text();
    FILE* console = r.output == Output::raw ? stderr : stdout;
    std::fwrite(text.text, 1, text.length, console);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) fail_stdout();
    return session->exit_code();
}
