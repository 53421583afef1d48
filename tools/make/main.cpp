// intro-make: a board's own INTRO.EXE from a ready one, no compiler needed.
//
//   intro-make -o MY.EXE [--pages pages.txt] [--message exit_message.txt]
//              [--logo FILE] [--font font.txt] [--panel-colour #RRGGBB]
//              [--text-colour #RRGGBB] [--template INTRO.EXE] [--web DIR]
//   intro-make show MY.EXE
//   intro-make extract MY.EXE DIR
//
// What is not given is kept from the template, by default the INTRO.EXE this
// tool was built with. Every error is one line "file[:line]: reason" and a
// non-zero exit; outputs are written to temporary files and renamed, so a
// failed run leaves no half-written file and replaces nothing.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "lib/iff/png_io.h"
#include "lib/maker/maker.h"
#include "lib/text/sources.h"

extern const std::uint8_t intro_make_template[];
extern const std::size_t intro_make_template_size;
#if INTRO_MAKE_WEB
extern const std::uint8_t web_index_html[];
extern const std::size_t web_index_html_size;
extern const std::uint8_t web_intro_js[];
extern const std::size_t web_intro_js_size;
extern const std::uint8_t web_player_js[];
extern const std::size_t web_player_js_size;
extern const std::uint8_t web_intro_wasm[];
extern const std::size_t web_intro_wasm_size;
#endif

namespace {

namespace fs = std::filesystem;
using make::Bytes;

int fail(const std::string& message) {
    std::fprintf(stderr, "intro-make: %s\n", message.c_str());
    return 1;
}

constexpr const char* usage =
    "usage: intro-make -o MY.EXE [--pages F] [--message F] [--logo F] [--font F]\n"
    "                  [--panel-colour #RRGGBB] [--text-colour #RRGGBB] [--template EXE]\n"
    "                  [--web DIR]\n"
    "       intro-make show MY.EXE\n"
    "       intro-make extract MY.EXE DIR\n";

std::string load_exe(const std::string& path, make::Exe& exe) {
    Bytes file;
    std::string error;
    if (!iff::read_file(path, file, error)) return path + ": " + error;
    return make::read_exe(file, path, exe);
}

std::string builtin_template(make::Exe& exe) {
    const Bytes file(intro_make_template, intro_make_template + intro_make_template_size);
    return make::read_exe(file, "the built-in INTRO.EXE", exe);
}

// A folder to write into: made if its parent exists.
std::string ready_folder(const std::string& dir) {
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return {};
    if (fs::exists(dir, ec)) return dir + ": not a folder";
    if (!fs::create_directory(dir, ec)) return dir + ": cannot make the folder: " + ec.message();
    return {};
}

struct Output {
    std::string path;
    Bytes bytes;
};

std::string write_all(const std::vector<Output>& outputs) {
    // Every folder is looked at before anything is written.
    for (const Output& o : outputs) {
        const fs::path parent = fs::absolute(o.path).parent_path();
        std::error_code ec;
        if (!fs::is_directory(parent, ec))
            return o.path + ": the folder " + parent.string() + " does not exist";
        if (::access(parent.c_str(), W_OK) != 0)
            return o.path + ": the folder " + parent.string() + " is read-only";
    }
    for (const Output& o : outputs) {
        std::string error;
        if (!iff::write_file_atomic(o.path, o.bytes, error)) return o.path + ": " + error;
    }
    return {};
}

Bytes bytes_of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

int run_make(const std::map<std::string, std::string>& args) {
    make::Inputs inputs;
    auto given = [&](const char* key) -> std::optional<std::string> {
        auto it = args.find(key);
        if (it == args.end()) return std::nullopt;
        return it->second;
    };
    inputs.pages = given("--pages");
    inputs.message = given("--message");
    inputs.logo = given("--logo");
    inputs.font = given("--font");
    for (auto [key, field] : {std::pair{"--panel-colour", &inputs.panel_colour},
                              std::pair{"--text-colour", &inputs.text_colour}})
        if (auto text = given(key)) {
            make::Rgb colour;
            if (!make::parse_colour(*text, colour))
                return fail(std::string(key) + ": \"" + *text + "\" is not a colour #RRGGBB");
            *field = colour;
        }
    const auto out = given("-o");
    const auto web = given("--web");
    if (!out && !web) {
        std::fputs(usage, stderr);
        return 1;
    }

    make::Exe exe;
    const auto template_path = given("--template");
    if (std::string e = template_path ? load_exe(*template_path, exe) : builtin_template(exe);
        !e.empty())
        return fail(e);
    make::Stored stored;
    if (std::string e = make::make_stored(inputs, &exe.stored, stored, make::resource_room(exe));
        !e.empty())
        return fail(e);
    Bytes made;
    if (std::string e = make::rebuild_exe(exe, stored, made); !e.empty())
        return fail((inputs.logo ? *inputs.logo : std::string("the template's picture")) + ": " +
                    e);

    std::vector<Output> outputs;
    if (out) outputs.push_back({*out, made});
    if (web) {
#if INTRO_MAKE_WEB
        if (std::string e = ready_folder(*web); !e.empty()) return fail(e);
        const fs::path dir(*web);
        // The page plays the made EXE written beside it.
        Bytes page;
        if (std::string e = make::page_playing(
                Bytes(web_index_html, web_index_html + web_index_html_size), "INTRO.EXE", page);
            !e.empty())
            return fail(e);
        outputs.push_back({(dir / "index.html").string(), page});
        outputs.push_back(
            {(dir / "intro.js").string(), Bytes(web_intro_js, web_intro_js + web_intro_js_size)});
        outputs.push_back({(dir / "player.js").string(),
                           Bytes(web_player_js, web_player_js + web_player_js_size)});
        outputs.push_back({(dir / "intro.wasm").string(),
                           Bytes(web_intro_wasm, web_intro_wasm + web_intro_wasm_size)});
        outputs.push_back({(dir / "INTRO.EXE").string(), made});
#else
        return fail("--web: this intro-make was built without the web page (clang-14 missing)");
#endif
    }
    if (std::string e = write_all(outputs); !e.empty()) return fail(e);
    const std::uint32_t others = static_cast<std::uint32_t>(
        stored.font.size() + stored.pages.size() + stored.message.size());
    for (const Output& o : outputs)
        if (o.bytes == made)
            std::printf("%s: %s bytes; the picture takes %s of its %s bytes of room\n",
                        o.path.c_str(),
                        make::grouped(static_cast<std::uint32_t>(made.size())).c_str(),
                        make::grouped(static_cast<std::uint32_t>(stored.picture.size())).c_str(),
                        make::grouped(make::resource_room(exe) - others).c_str());
    return 0;
}

int run_show(const std::string& path) {
    make::Exe exe;
    if (std::string e = load_exe(path, exe); !e.empty()) return fail(e);
    const make::Stored& s = exe.stored;
    const std::uint32_t others =
        static_cast<std::uint32_t>(s.font.size() + s.pages.size() + s.message.size());
    const std::uint32_t room =
        make::region_limit - exe.table_offset - resource_table::header_size - others;
    std::printf("%s: %s bytes, resource table at offset %04Xh of the segment\n", path.c_str(),
                make::grouped(static_cast<std::uint32_t>(exe.file.size())).c_str(),
                static_cast<unsigned>(exe.table_offset));
    std::printf("  picture %7s bytes (room for %s)\n",
                make::grouped(static_cast<std::uint32_t>(s.picture.size())).c_str(),
                make::grouped(room).c_str());
    std::printf("  font    %7s bytes\n",
                make::grouped(static_cast<std::uint32_t>(s.font.size())).c_str());
    std::printf("  pages   %7s bytes\n",
                make::grouped(static_cast<std::uint32_t>(s.pages.size())).c_str());
    std::printf("  message %7s bytes\n",
                make::grouped(static_cast<std::uint32_t>(s.message.size())).c_str());
    if (auto ramp = make::ramp_of(s.picture)) {
        std::printf("panel colours: fill %s, frame %s, text %s; entries 56-63:",
                    make::colour_name((*ramp)[0]).c_str(), make::colour_name((*ramp)[4]).c_str(),
                    make::colour_name((*ramp)[7]).c_str());
        for (const auto& c : *ramp)
            std::printf(" %s", make::colour_name(c).c_str());
        std::printf("\n");
    } else {
        std::printf("panel colours: the picture has no colour map for them\n");
    }
    std::printf("pages:\n");
    const std::string pages = make::pages_source(s.pages);
    // The editable form without its comment lines.
    std::size_t at = 0;
    while (at < pages.size()) {
        const std::size_t end = pages.find('\n', at);
        const std::string line = pages.substr(at, end - at);
        if (line.empty() || line[0] != ';') std::printf("  %s\n", line.c_str());
        at = end + 1;
    }
    std::printf("message:\n");
    const std::string message = make::message_source(s.message);
    at = 0;
    while (at < message.size()) {
        const std::size_t end = message.find('\n', at);
        std::printf("  %s\n", message.substr(at, end - at).c_str());
        at = end == std::string::npos ? message.size() : end + 1;
    }
    return 0;
}

int run_extract(const std::string& path, const std::string& dir) {
    make::Exe exe;
    if (std::string e = load_exe(path, exe); !e.empty()) return fail(e);
    const iff::ReadResult picture = iff::read(exe.stored.picture);
    if (!picture.ok) return fail(path + ": the stored picture: " + picture.error);
    Bytes png;
    std::string error;
    if (!iff::encode_png(picture.picture, png, error)) return fail(path + ": " + error);
    if (std::string e = ready_folder(dir); !e.empty()) return fail(e);
    const fs::path d(dir);
    std::vector<Output> outputs = {
        {(d / "pages.txt").string(), bytes_of(make::pages_source(exe.stored.pages))},
        {(d / "exit_message.txt").string(), bytes_of(make::message_source(exe.stored.message))},
        {(d / "font.txt").string(), bytes_of(make::font_source(exe.stored.font))},
        {(d / "logo.png").string(), png},
    };
    // A picture that logo.png would not give back byte for byte (an IFF file
    // from a paint program, or one whose pixels use the panel's entries) is
    // written as it is stored too.
    make::Logo logo;
    Bytes again;
    const auto ramp = make::ramp_of(exe.stored.picture);
    const bool same = ramp && make::read_logo("logo.png", png, logo).empty() &&
                      make::store_logo("logo.png", logo, *ramp, 0, again).empty() &&
                      again == exe.stored.picture;
    if (!same) outputs.push_back({(d / "logo.iff").string(), exe.stored.picture});
    if (std::string e = write_all(outputs); !e.empty()) return fail(e);
    if (!same)
        std::printf(
            "%s: the stored picture is not the one logo.png makes; give --logo logo.iff "
            "for the same bytes\n",
            (d / "logo.iff").string().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() == 1 && (a[0] == "--help" || a[0] == "-h")) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (!a.empty() && a[0] == "show") {
        if (a.size() != 2) return fail("usage: intro-make show MY.EXE");
        return run_show(a[1]);
    }
    if (!a.empty() && a[0] == "extract") {
        if (a.size() != 3) return fail("usage: intro-make extract MY.EXE DIR");
        return run_extract(a[1], a[2]);
    }
    static const char* const keys[] = {"-o",     "--pages",        "--message",     "--logo",
                                       "--font", "--panel-colour", "--text-colour", "--template",
                                       "--web"};
    std::map<std::string, std::string> args;
    for (std::size_t i = 0; i < a.size(); i += 2) {
        bool known = false;
        for (const char* k : keys)
            known |= a[i] == k;
        if (!known)
            return fail("unknown argument \"" + a[i] +
                        "\" (intro-make with no arguments shows the usage)");
        if (i + 1 >= a.size()) return fail(a[i] + " needs a value");
        if (args.count(a[i]) != 0) return fail(a[i] + " is given twice");
        args[a[i]] = a[i + 1];
    }
    return run_make(args);
}
