// intro-record: the headless front end. Runs the intro on the host's VGA
// model as fast as the machine allows and writes the frames it scans out.
//
//   intro-record --frames N --out DIR     DIR/frame-00001.png ... (320 x 400 RGB)
//   intro-record --frames N --raw         rgb24 frames on standard output
//   intro-record --frames N --hashes      "frame hash" lines on standard output
//   --key FRAME:HEX (repeatable)          the keyboard controller receives scan
//                                         code HEX just before frame FRAME's
//                                         sample (0: already there at start)
//
// After frame N the Esc make code arrives, so the intro leaves through its own
// exit path; its closing message goes to standard output (standard error with
// --raw) and the recorder exits with the intro's return code.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "intro/intro_main.h"
#include "platform/host/machine.h"
#include "tools/record/frame_io.h"
#include "video/vga.h"

namespace {

[[noreturn]] void fail(const std::string& message, int code = 1) {
    std::fprintf(stderr, "intro-record: %s\n", message.c_str());
    std::exit(code);
}

enum class Output { none, png, raw, hashes };

struct Recorder {
    long frames = 0;
    Output output = Output::none;
    std::string dir;
    std::multimap<long, uint8_t> keys;  // frame -> scan codes, in order given
    host::Machine* machine = nullptr;
    std::vector<uint8_t> rgb = std::vector<uint8_t>(frame_io::rgb24_size);
    FILE* console = stdout;
};

bool parse_long(const char* text, long& value) {
    if (*text == '\0') return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return errno == 0 && *end == '\0';
}

Recorder parse(int argc, char** argv) {
    Recorder r;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) fail("option " + arg + " needs a value", 2);
            return argv[++i];
        };
        auto set_output = [&](Output o) {
            if (r.output != Output::none) fail("give only one of --out, --raw and --hashes", 2);
            r.output = o;
        };
        if (arg == "--frames") {
            if (!parse_long(value(), r.frames) || r.frames < 1 || r.frames > 10000000)
                fail("--frames wants a number from 1 to 10000000", 2);
        } else if (arg == "--out") {
            set_output(Output::png);
            r.dir = value();
        } else if (arg == "--raw") {
            set_output(Output::raw);
        } else if (arg == "--hashes") {
            set_output(Output::hashes);
        } else if (arg == "--key") {
            const std::string key = value();
            const size_t colon = key.find(':');
            long frame = 0;
            char* end = nullptr;
            const std::string hex = colon == std::string::npos ? "" : key.substr(colon + 1);
            const unsigned long code = std::strtoul(hex.c_str(), &end, 16);
            if (colon == std::string::npos || !parse_long(key.substr(0, colon).c_str(), frame) ||
                frame < 0 || hex.empty() || hex.size() > 2 || *end != '\0')
                fail("--key wants FRAME:HEX, for example 100:1C, not '" + key + "'", 2);
            r.keys.emplace(frame, static_cast<uint8_t>(code));
        } else if (arg == "--help" || arg == "-h") {
            std::printf(
                "usage: intro-record --frames N (--out DIR | --raw | --hashes) [--key "
                "FRAME:HEX]...\n");
            std::exit(0);
        } else {
            fail("unknown argument '" + arg + "' (try --help)", 2);
        }
    }
    if (r.frames == 0) fail("--frames N is required", 2);
    if (r.output == Output::none) fail("say where the frames go: --out DIR, --raw or --hashes", 2);
    return r;
}

void prepare_dir(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!std::filesystem::is_directory(dir, ec)) fail("cannot create directory " + dir);
    // Find out now, not after minutes of frames, that the directory takes files.
    const std::string probe = dir + "/.intro-record-probe";
    FILE* f = std::fopen(probe.c_str(), "wb");
    if (f == nullptr) fail("cannot write into " + dir + ": " + std::strerror(errno));
    std::fclose(f);
    std::filesystem::remove(probe, ec);
}

void feed_keys(Recorder& r, long frame) {
    auto range = r.keys.equal_range(frame);
    for (auto it = range.first; it != range.second; ++it)
        r.machine->keyboard_data = it->second;
}

void on_frame(void* context, uint32_t number, const host::Frame& frame) {
    Recorder& r = *static_cast<Recorder*>(context);
    const long k = number;
    if (k >= 1 && k <= r.frames) {
        if (r.output == Output::png) {
            char name[32];
            std::snprintf(name, sizeof name, "/frame-%05ld.png", k);
            const std::string error = frame_io::write_png(r.dir + name, frame);
            if (!error.empty()) fail("cannot write " + r.dir + name + ": " + error);
        } else if (r.output == Output::raw) {
            frame_io::to_rgb24(frame, r.rgb.data());
            if (std::fwrite(r.rgb.data(), 1, r.rgb.size(), stdout) != r.rgb.size())
                fail(std::string("cannot write frames to standard output: ") +
                     std::strerror(errno));
        } else {
            std::printf("%ld %s\n", k, frame_io::hash(frame).c_str());
        }
    }
    // This frame is scanned out during the next frame's wait for the retrace,
    // so what arrives now is what that frame's sample reads.
    feed_keys(r, k + 1);
    if (k >= r.frames) r.machine->keyboard_data = vga::scan_code::escape_make;
}

void on_console(void* context, const char* text, uint16_t length) {
    Recorder& r = *static_cast<Recorder*>(context);
    // The message's CR LF line ends become the host's.
    for (uint16_t i = 0; i < length; ++i) {
        if (text[i] == '\r' && i + 1 < length && text[i + 1] == '\n') continue;
        std::fputc(text[i], r.console);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Recorder r = parse(argc, argv);
    if (r.output == Output::png) prepare_dir(r.dir);
    if (r.output == Output::raw) r.console = stderr;

    auto machine = std::make_unique<host::Machine>();
    r.machine = machine.get();
    machine->context = &r;
    machine->console = on_console;
    machine->vga.set_frame_sink(on_frame, &r);
    feed_keys(r, 0);

    host::bind(machine.get());
    reset_intro_state();
    intro_main();  // returns once the intro has terminated
    host::bind(nullptr);

    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        fail(std::string("cannot write to standard output: ") + std::strerror(errno));
    return machine->terminated ? machine->return_code : 1;
}
