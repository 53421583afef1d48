/*
 * Builds the inputs of the intro-make tests, runs the program on them and plays back the EXE it
 * makes. Pictures are encoded in memory, a scratch folder puts them on disk, and the tool runs as
 * a child process whose exit code, output and error text come back together. Playback loads an
 * EXE's resources, binds them for the whole process, steps a session frame by frame and binds the
 * stock resources again at the end.
 */
#include "tests/support/make_support.h"

#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "intro/intro_main.h"
#include "lib/exe/exe_resources.h"
#include "platform/model/machine.h"
#include "platform/model/session.h"
#include "platform/record/frame_io.h"
#include "tests/support/child_process.h"
#include "video/vga.h"

namespace make_test {

// The process id keeps parallel test programs apart and the counter keeps folders within one
// program apart: process 4242 gets intro-make-test-4242-1, then -2. A folder left behind by an
// earlier process with the same id is emptied first.
Scratch::Scratch() {
    static int count = 0;
    dir_ = fs::temp_directory_path() /
           ("intro-make-test-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
}

// The error_code overload keeps a failed removal from throwing out of a destructor.
Scratch::~Scratch() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

// The stream is a temporary, so the file is flushed and closed before the path is returned.
fs::path Scratch::write(const std::string& name, const std::string& bytes) const {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
}

// A file that can't be opened reads as an empty string, the same as an empty file.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string rgb_png(int width, int height, const std::function<uint32_t(int, int)>& colour,
                    bool alpha) {
    const int channels = alpha ? 4 : 3;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * channels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t c = colour(x, y);
            uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * channels];
            p[0] = static_cast<uint8_t>(c >> 16);
            p[1] = static_cast<uint8_t>(c >> 8);
            p[2] = static_cast<uint8_t>(c);
            if (alpha) p[3] = 255;
        }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // With no buffer, this call only reports the size needed; the second call writes the file into
    // a string of that size.
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::string out(size, '\0');
    png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
    out.resize(size);
    return out;
}

// The pixels must be 320 * 200 = 64000 indices, since only the colour map's length is taken from
// its vector: 768 bytes make 256 entries.
std::string palette_png(const std::vector<uint8_t>& pixels, const std::vector<uint8_t>& cmap) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 320;
    image.height = 200;
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = static_cast<png_uint_32>(cmap.size() / 3);
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, cmap.data());
    std::string out(size, '\0');
    png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, cmap.data());
    out.resize(size);
    return out;
}

std::string two_colour_logo() {
    return rgb_png(320, 200, [](int x, int y) -> uint32_t {
        const int dx = x - 160, dy = y - 90, r2 = dx * dx + dy * dy;
        // The inner radius is included and the outer one isn't: (210, 90) has r2 = 2500 and is
        // white, (230, 90) has 4900 and is black.
        const bool ring = r2 >= 50 * 50 && r2 < 70 * 70;
        const bool bar = y >= 175 && y < 185 && x >= 40 && x < 280;
        return ring || bar ? 0xFFFFFF : 0x000000;
    });
}

// With a limit, the shell gets the program as $0 and the arguments as "$@", so none needs quoting,
// and exec makes the exit status the program's own. A limit of 64 KiB becomes 128 blocks.
ToolRun intro_make(const std::vector<std::string>& args, unsigned file_limit_kib) {
    Scratch scratch;
    const std::string err = scratch.path("stderr").string();
    std::vector<std::string> argv = {INTRO_MAKE};
    // The shell's limit counts 512-byte blocks. SIGXFSZ is left as a user's
    // shell leaves it, killing by default: the program must turn the write
    // past the limit into an error itself (it was killed, exit 153, before).
    if (file_limit_kib != 0)
        argv = {"/bin/sh", "-c",
                "ulimit -f " + std::to_string(file_limit_kib * 2) + "; exec \"$0\" \"$@\"",
                INTRO_MAKE};
    argv.insert(argv.end(), args.begin(), args.end());
    ToolRun run;
    std::optional<int> code;
    run.out = testing_support::run(argv, {}, std::chrono::minutes(1), code,
                                   testing_support::Output::to_file(err));
    // -1 stands for a run that had to be killed or couldn't be started.
    run.code = code.value_or(-1);
    // Read now, because the scratch folder goes when this function returns.
    run.err = read(err);
    return run;
}

namespace {

std::string colour_argument(uint32_t rgb) {
    // Room for "#", six digits and the NUL: 0x203040 gives "#203040".
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(rgb));
    return text;
}

}  // namespace

ToolRun make_board_exe(const fs::path& exe, const fs::path& logo) {
    std::vector<std::string> args = {"-o",
                                     exe.string(),
                                     "--pages",
                                     INTRO_MAKE_FIXTURES "pages.txt",
                                     "--message",
                                     INTRO_MAKE_FIXTURES "exit_message.txt",
                                     "--panel-colour",
                                     colour_argument(board_fill),
                                     "--text-colour",
                                     colour_argument(board_text)};
    if (!logo.empty()) args.insert(args.end(), {"--logo", logo.string()});
    return intro_make(args);
}

std::string board_message() {
    return "The Night Owl BBS - thanks for watching\nCall +1 555 0199 after 22:00\n"
           "SySoP BaRN OWL - 14.4 all night\nSee you online\n";
}

// Derived from board_message(), so the two can differ in line ends only.
std::string board_message_dos() {
    std::string dos;
    for (const char c : board_message())
        dos += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return dos;
}

// An EXE that can't be loaded returns before anything is bound and leaves `console` as it was. The
// callback gets one buffer that each frame overwrites, so it must copy what it wants to keep.
std::string play_exe(const std::string& exe_path, long frames,
                     const std::function<void(long, const uint8_t*)>& frame, std::string& console) {
    exe::HostResources resources;
    if (std::string error = exe::load_resources_from_file(exe_path, resources); !error.empty())
        return error;

    auto machine = std::make_unique<model::Machine>();
    exe::bind_resources(resources);
    model::Session session;
    session.start(*machine);
    std::vector<uint8_t> rgb(frame_io::rgb24_size);
    for (;;) {
        const bool leaving = session.step();
        if (const model::Frame* f = session.new_frame()) {
            const long k = session.frame_number();
            // With `frames` 3, frames 1, 2 and 3 are handed over; frame 0 and those drawn while
            // the intro leaves are not.
            if (k >= 1 && k <= frames) {
                frame_io::to_rgb24(*f, rgb.data());
                frame(k, rgb.data());
            }
            // Set again at each later frame, until a step reports that the intro is leaving.
            if (k >= frames) machine->keyboard_data = vga::scan_code::escape_make;
        }
        // Checked after the frame, so a picture drawn by the last step still counts.
        if (leaving) break;
    }
    session.exit();
    // The binding is shared by the process, so later tests would otherwise go on with this EXE's
    // resources.
    resource_table::bind_stock();
    // As DOS printed it, CR LF line ends included.
    console.assign(machine->console_text, machine->console_length);
    return {};
}

}  // namespace make_test
