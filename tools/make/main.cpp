// intro-make: a board's own INTRO.EXE from a ready one, no compiler needed.
//
//   intro-make -o MY.EXE [--pages pages.txt] [--message exit_message.txt]
//              [--logo FILE] [--font font.txt] [--panel-colour #RRGGBB]
//              [--text-colour #RRGGBB] [--template INTRO.EXE] [--web DIR]
//              [--html FILE] [--zip BOARD.ZIP [--diz FILE_ID.DIZ]] [--ansi BOARD.ANS]
//              [--no-fit] [--fit cover|pad|stretch] [--crop PERCENT]
//   intro-make show MY.EXE
//   intro-make extract MY.EXE DIR
//
// What is not given is kept from the template, by default the INTRO.EXE this
// tool was built with. A wrong call is one line "usage: ...", exit 2; every
// other error one line "intro-make: file[:line]: reason", exit 1. Outputs are
// written to temporary files and renamed, so a failed run leaves no
// half-written file and replaces nothing.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lib/ansi/advert.h"
#include "lib/exe/exe_resources.h"
#include "lib/filearea/filearea.h"
#include "lib/io/output_file.h"
#include "lib/io/program.h"
#include "lib/maker/maker.h"
#include "lib/png/png_io.h"
#include "lib/text/sources.h"

// The template used without --template, linked in as raw bytes; builtin_template copies it before
// parsing.
extern const std::uint8_t intro_make_template[];
extern const std::size_t intro_make_template_size;
#if INTRO_MAKE_WEB
// The web page's files as linked-in bytes. fill_web copies them out; web_index_html is the one
// changed on the way, by make::page_playing.
extern const std::uint8_t web_index_html[];
extern const std::size_t web_index_html_size;
extern const std::uint8_t web_intro_js[];
extern const std::size_t web_intro_js_size;
extern const std::uint8_t web_player_js[];
extern const std::size_t web_player_js_size;
extern const std::uint8_t web_intro_wasm[];
extern const std::size_t web_intro_wasm_size;
#endif
#if INTRO_MAKE_VIDEO
extern const std::uint8_t web_video_worker_js[];
extern const std::size_t web_video_worker_js_size;
#endif
#if INTRO_MAKE_HTML
// The one-file page before an EXE is put in; run_make hands it to make::page_carrying together
// with the made EXE's bytes.
extern const std::uint8_t web_intro_html[];
extern const std::size_t web_intro_html_size;
#endif

namespace {

namespace fs = std::filesystem;
using bytes::Bytes;

constexpr io::Program program{
    "intro-make",
    "intro-make (-o MY.EXE | --web DIR | --html FILE | --zip BOARD.ZIP | --ansi BOARD.ANS) "
    "[OPTION VALUE]... | "
    "show MY.EXE | "
    "extract MY.EXE DIR",
    "       intro-make -o MY.EXE [--pages F] [--message F] [--logo F] [--font F]\n"
    "                  [--panel-colour #RRGGBB] [--text-colour #RRGGBB] [--template EXE]\n"
    "                  [--web DIR] [--html FILE] [--zip BOARD.ZIP [--diz FILE_ID.DIZ]]\n"
    "                  [--ansi BOARD.ANS] [--no-fit] [--fit cover|pad|stretch] [--crop PERCENT]\n"
    "       intro-make show MY.EXE\n"
    "       intro-make extract MY.EXE DIR\n"
    "\n"
    "Makes a board's own INTRO.EXE; what is not given is kept from the template, the\n"
    "built-in INTRO.EXE unless --template names another. show prints a made EXE's\n"
    "sizes, pages, message, panel colours and the FILE_ID.DIZ --zip makes from the\n"
    "pages; extract writes its sources into DIR, to edit and make again. --web\n"
    "writes the web page playing the EXE into DIR (index.html and its files, for a\n"
    "web server); --html writes it as one file that plays from disk too. --zip\n"
    "writes INTRO.EXE and FILE_ID.DIZ (--diz's, at most 10 lines of 45 ASCII\n"
    "characters, or made from the pages) into a ZIP for a BBS file area. --ansi\n"
    "writes the board's ANSI advert: the logo and the pages in 80 columns, CP437,\n"
    "with a SAUCE record (dated SOURCE_DATE_EPOCH when set, else today).\n"
    "\n"
    "A logo too detailed for the room the EXE has is fitted: its detail is reduced\n"
    "step by step (less dithering, then neighbours of near colours merged along\n"
    "rows, then a coarser grid) until it fits, and standard error says what was\n"
    "done. --no-fit refuses it instead.\n"
    "\n"
    "A logo of another size than 320 x 200 (up to 8192 a side) is scaled to fill\n"
    "the intro's 4:3 screen: --fit cover (the default) cuts the sides or the top\n"
    "and bottom that do not fit, --crop PERCENT saying where (0 the left or top\n"
    "end, 50 the middle, 100 the right or bottom end); --fit pad shows all of it\n"
    "on black bars; --fit stretch stretches it to the screen's shape.\n"};

// Hands back the exit status, so a caller can report and leave with one `return fail(...)`.
int fail(const std::string& message) {
    return program.fail(message);
}

std::string builtin_template(exe::Exe& exe) {
    const Bytes file(intro_make_template, intro_make_template + intro_make_template_size);
    return exe::read_exe(file, "the built-in INTRO.EXE", exe);
}

using Links = io::OutputSet::Links;

#if INTRO_MAKE_WEB
// The web page's files in the folder `dir`, named by this tool, and the
// made EXE beside them as INTRO.EXE; the folder is made if it is not there.
// Returns the first one's number in `outputs`, the others following.
constexpr const char* web_files[] = {"index.html", "intro.js", "player.js", "intro.wasm",
#if INTRO_MAKE_VIDEO
                                     // The worker of the page's "Save a video".
                                     "video-worker.js",
#endif
                                     maker::web_exe_name};

std::size_t plan_web(const std::string& dir, io::OutputSet& outputs) {
    outputs.make_folder(dir);
    const std::size_t first =
        outputs.add((fs::path(dir) / web_files[0]).string(), {}, Links::refuse);
    for (std::size_t i = 1; i < std::size(web_files); ++i)
        outputs.add((fs::path(dir) / web_files[i]).string(), {}, Links::refuse);
    return first;
}

std::string fill_web(std::size_t first, const Bytes& exe, io::OutputSet& outputs) {
    Bytes page;
    if (std::string e = maker::page_playing(
            Bytes(web_index_html, web_index_html + web_index_html_size), maker::web_exe_name, page);
        !e.empty())
        return e;
    const Bytes contents[] = {
        page,
        Bytes(web_intro_js, web_intro_js + web_intro_js_size),
        Bytes(web_player_js, web_player_js + web_player_js_size),
        Bytes(web_intro_wasm, web_intro_wasm + web_intro_wasm_size),
#if INTRO_MAKE_VIDEO
        Bytes(web_video_worker_js, web_video_worker_js + web_video_worker_js_size),
#endif
        exe
    };
    static_assert(std::size(contents) == std::size(web_files));
    for (std::size_t i = 0; i < std::size(contents); ++i)
        outputs.set_data(first + i, contents[i]);
    return {};
}
#endif

Bytes bytes_of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// The files --pages, --message, --logo, --font, --template and --diz name,
// which no output may be.
constexpr const char* input_options[] = {"--pages", "--message",  "--logo",
                                         "--font",  "--template", "--diz"};

// The advert's SAUCE date, CCYYMMDD in UTC: SOURCE_DATE_EPOCH's when it is
// set, so that a build makes the same bytes again, else today's.
std::string advert_date() {
    std::time_t when = std::time(nullptr);
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0')
        when = static_cast<std::time_t>(std::strtoll(epoch, nullptr, 10));
    std::tm utc{};
    gmtime_r(&when, &utc);
    char date[16];
    std::strftime(date, sizeof date, "%Y%m%d", &utc);
    return date;
}

// --fit and --crop, which main has checked.
maker::Scaling scaling_of(const std::map<std::string, std::string>& args) {
    maker::Scaling scaling;
    if (auto it = args.find("--fit"); it != args.end())
        maker::parse_fit_mode(it->second, scaling.mode);
    if (auto it = args.find("--crop"); it != args.end()) scaling.crop = std::stoi(it->second);
    return scaling;
}

// Why an option's value is not one it takes (a wrong call, as an unknown
// option is), or empty.
std::string value_fault(const std::string& option, const std::string& value) {
    if (option == maker::panel_colour_option || option == maker::text_colour_option) {
        iff::Rgb rgb;
        return maker::read_colour(option.c_str(), value, rgb);
    }
    if (option == "--fit") {
        maker::FitMode mode;
        if (!maker::parse_fit_mode(value, mode))
            return "--fit: '" + value + "' is not cover, pad or stretch";
    }
    if (option == "--crop") {
        long long percent = 0;
        return io::read_whole_number("--crop", value, 0, 100, percent);
    }
    return {};
}

// The outputs a make call names, and the DIZ file it reads for the ZIP.
struct MakeCall {
    std::optional<std::string> out, web, html, zip, ansi, diz;
};

// Each output's number in the set, to give it its data once it is made.
struct Planned {
    std::size_t exe = 0, zip = 0, ansi = 0, web = 0, html = 0;
};

// What is made besides the EXE, for the set and the summary.
struct Extras {
    Bytes zip, advert, page;
};

// Puts every output of `call` in `outputs` (unchecked): empty, or why this
// intro-make can't make one of them.
std::string plan_outputs(const MakeCall& call, io::OutputSet& outputs, Planned& planned) {
    if (call.out) planned.exe = outputs.add(*call.out);
    if (call.zip) planned.zip = outputs.add(*call.zip);
    if (call.ansi) planned.ansi = outputs.add(*call.ansi);
    if (call.web) {
#if INTRO_MAKE_WEB
        planned.web = plan_web(*call.web, outputs);
#else
        return "--web: this intro-make was built without the web page (clang-14 missing)";
#endif
    }
    if (call.html) planned.html = outputs.add(*call.html);
#if !INTRO_MAKE_HTML
    if (call.html)
        return "--html: this intro-make was built without the one-file page (clang-14, node or npm "
               "missing)";
#endif
    return {};
}

// Makes what the outputs other than the EXE hold, from the made EXE, and
// gives every output its data: empty, or why not.
std::string fill_outputs(const MakeCall& call, const maker::Made& made,
                         const std::optional<Bytes>& diz, const Planned& planned,
                         io::OutputSet& outputs, Extras& extras) {
    if (call.out) outputs.set_data(planned.exe, made.exe);
    if (call.zip) {
        if (std::string e = maker::make_zip(made, diz, call.diz.value_or(""), extras.zip);
            !e.empty())
            return e;
        outputs.set_data(planned.zip, extras.zip);
    }
    if (call.ansi) {
        if (std::string e = ansi::make_advert(made.stored, advert_date(), extras.advert);
            !e.empty())
            return *call.ansi + ": " + e;
        outputs.set_data(planned.ansi, extras.advert);
    }
#if INTRO_MAKE_WEB
    if (call.web)
        if (std::string e = fill_web(planned.web, made.exe, outputs); !e.empty()) return e;
#endif
#if INTRO_MAKE_HTML
    if (call.html) {
        if (std::string e =
                maker::page_carrying(Bytes(web_intro_html, web_intro_html + web_intro_html_size),
                                     maker::web_exe_name, made.exe, extras.page);
            !e.empty())
            return "intro.html: " + e;
        outputs.set_data(planned.html, extras.page);
    }
#endif
    return {};
}

// The made intro's note and warning on standard error, and a line for each
// file written on standard output.
void print_summaries(const MakeCall& call, const maker::Made& made, const Extras& extras) {
    if (!made.note.empty()) std::fprintf(stderr, "%s: %s\n", program.name(), made.note.c_str());
    if (!made.warning.empty())
        std::fprintf(stderr, "%s: %s\n", program.name(), made.warning.c_str());
    if (call.out) std::printf("%s\n", maker::summary(*call.out, made).c_str());
    if (call.web)
        std::printf(
            "%s\n",
            maker::summary((fs::path(*call.web) / maker::web_exe_name).string(), made).c_str());
    if (call.html)
        std::printf("%s: %s bytes, the web page playing %s\n", call.html->c_str(),
                    exe::grouped(static_cast<std::uint32_t>(extras.page.size())).c_str(),
                    maker::summary(maker::web_exe_name, made).c_str());
    if (call.zip)
        std::printf("%s: %s bytes, %s and %s\n", call.zip->c_str(),
                    exe::grouped(static_cast<std::uint32_t>(extras.zip.size())).c_str(),
                    filearea::exe_name, filearea::diz_name);
    if (call.ansi)
        std::printf("%s: %s bytes, the ANSI advert (80 columns, SAUCE)\n", call.ansi->c_str(),
                    exe::grouped(static_cast<std::uint32_t>(extras.advert.size())).c_str());
}

int run_make(const std::map<std::string, std::string>& args, bool fit) {
    auto given = [&](const char* key) -> std::optional<std::string> {
        auto it = args.find(key);
        if (it == args.end()) return std::nullopt;
        return it->second;
    };
    const MakeCall call{given("-o"),    given("--web"),  given("--html"),
                        given("--zip"), given("--ansi"), given("--diz")};
    if (call.diz && !call.zip) return program.usage("--diz goes with --zip");
    std::vector<std::string> inputs;
    for (const char* key : input_options)
        if (auto path = given(key)) inputs.push_back(*path);
    // Every output is looked at before anything is read or made.
    io::OutputSet outputs;
    Planned planned;
    if (std::string e = plan_outputs(call, outputs, planned); !e.empty()) return fail(e);
    if (std::string e = outputs.check(inputs); !e.empty()) return fail(e);

    std::optional<Bytes> diz;
    if (call.diz) {
        Bytes text;
        if (std::string reason = io::read_input(*call.diz, text); !reason.empty())
            return fail(*call.diz + ": " + reason);
        diz = std::move(text);
    }
    const maker::Order order{given("--pages"),
                             given("--message"),
                             given("--logo"),
                             given("--font"),
                             given(maker::panel_colour_option),
                             given(maker::text_colour_option),
                             fit,
                             scaling_of(args)};
    exe::Exe exe;
    const auto template_path = given("--template");
    if (std::string e =
            template_path ? exe::read_exe_file(*template_path, exe) : builtin_template(exe);
        !e.empty())
        return fail(e);
    maker::Made made;
    if (std::string e = maker::make_exe(order, exe, maker::file_reader(), made); !e.empty())
        return fail(e);

    Extras extras;
    if (std::string e = fill_outputs(call, made, diz, planned, outputs, extras); !e.empty())
        return fail(e);
    if (std::string e = outputs.write(inputs); !e.empty()) return fail(e);
    print_summaries(call, made, extras);
    return 0;
}

// A stored line as show prints it: a byte the terminal would act on rather
// than show (a control character, or one beyond ASCII, which the intro never
// stores but a crafted EXE may) as \xNN.
std::string printable(const std::string& line) {
    std::string out;
    for (const char ch : line) {
        // Plain char may be signed: without the cast, byte E9h would be negative, pass for a
        // control character and be widened to FFFFFFE9 when printed.
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F) {
            out += ch;
            continue;
        }
        // Room for the backslash, the x, two digits and the closing zero: byte 1Bh becomes the
        // four characters \x1B.
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
        out += escaped;
    }
    return out;
}

int run_show(const std::string& path) {
    exe::Exe exe;
    if (std::string e = exe::read_exe_file(path, exe); !e.empty()) return fail(e);
    const exe::Stored& s = exe.stored;
    const std::uint32_t room = exe::picture_room(exe::resource_room(exe), s);
    std::printf("%s: %s bytes, resource table at offset %04Xh of the segment\n", path.c_str(),
                exe::grouped(static_cast<std::uint32_t>(exe.file.size())).c_str(),
                static_cast<unsigned>(exe.table_offset));
    std::printf("  picture %7s bytes (room for %s)\n",
                exe::grouped(static_cast<std::uint32_t>(s.picture.size())).c_str(),
                exe::grouped(room).c_str());
    std::printf("  font    %7s bytes\n",
                exe::grouped(static_cast<std::uint32_t>(s.font.size())).c_str());
    std::printf("  pages   %7s bytes\n",
                exe::grouped(static_cast<std::uint32_t>(s.pages.size())).c_str());
    std::printf("  message %7s bytes\n",
                exe::grouped(static_cast<std::uint32_t>(s.message.size())).c_str());
    if (auto ramp = iff::ramp_of(s.picture)) {
        std::printf("panel colours: fill %s, frame %s, text %s; entries %d-%d:",
                    maker::colour_name((*ramp)[0]).c_str(),
                    maker::colour_name((*ramp)[iff::panel_frame_entry]).c_str(),
                    maker::colour_name((*ramp)[iff::panel_entries - 1]).c_str(),
                    iff::panel_first_entry, iff::panel_first_entry + iff::panel_entries - 1);
        for (const auto& c : *ramp)
            std::printf(" %s", maker::colour_name(c).c_str());
        std::printf("\n");
    } else {
        std::printf("panel colours: the picture has no colour map for them\n");
    }
    std::printf("pages:\n");
    const std::string pages = text::pages_source(s.pages);
    // The editable form without its comment lines.
    std::size_t at = 0;
    while (at < pages.size()) {
        const std::size_t end = pages.find('\n', at);
        const std::string line = pages.substr(at, end - at);
        if (line.empty() || line[0] != ';') std::printf("  %s\n", printable(line).c_str());
        at = end + 1;
    }
    std::printf("message:\n");
    const std::string message = text::message_source(s.message);
    at = 0;
    while (at < message.size()) {
        const std::size_t end = message.find('\n', at);
        std::printf("  %s\n", printable(message.substr(at, end - at)).c_str());
        at = end == std::string::npos ? message.size() : end + 1;
    }
    std::printf("file_id.diz (--zip without --diz):\n");
    const Bytes diz = maker::diz_of(s);
    const std::string diz_text(diz.begin(), diz.end());
    for (at = 0; at < diz_text.size();) {
        const std::size_t end = diz_text.find("\r\n", at);
        std::printf("  %s\n", printable(diz_text.substr(at, end - at)).c_str());
        at = end + 2;
    }
    return 0;
}

// The files extract writes into `dir`, named by this tool, in this order;
// logo.iff, when the stored picture is not written (`with_iff` false), is
// removed if an earlier extract left one.
constexpr const char* extracted_files[] = {"pages.txt", "exit_message.txt", "font.txt", "logo.png",
                                           "logo.iff"};

io::OutputSet plan_extract(const std::string& dir, bool with_iff) {
    io::OutputSet outputs;
    outputs.make_folder(dir);
    for (const char* name : extracted_files) {
        const std::string path = (fs::path(dir) / name).string();
        if (name != std::string("logo.iff") || with_iff)
            outputs.add(path, {}, Links::refuse);
        else
            outputs.remove(path);
    }
    return outputs;
}

int run_extract(const std::string& path, const std::string& dir) {
    if (std::string e = plan_extract(dir, true).check({path}); !e.empty()) return fail(e);
    exe::Exe exe;
    if (std::string e = exe::read_exe_file(path, exe); !e.empty()) return fail(e);
    const iff::ReadResult picture = iff::read(exe.stored.picture);
    if (!picture.ok) return fail(path + ": the stored picture: " + picture.error);
    Bytes png;
    if (std::string e = png::encode_png(picture.picture, png); !e.empty())
        return fail(path + ": " + e);
    // A picture that logo.png would not give back byte for byte (an IFF file
    // from a paint program, say) is written as it is stored too, when
    // --logo takes it.
    maker::Logo logo;
    Bytes again;
    const auto ramp = iff::ramp_of(exe.stored.picture);
    const std::vector<iff::Fault> faults = iff::check(exe.stored.picture);
    const bool same = ramp && maker::read_logo("logo.png", png, logo).empty() &&
                      maker::store_logo("logo.png", logo, *ramp, 0, again).empty() &&
                      again == exe.stored.picture;
    const bool with_iff = !same && faults.empty();
    io::OutputSet outputs = plan_extract(dir, with_iff);
    const Bytes contents[] = {bytes_of(text::pages_source(exe.stored.pages)),
                              bytes_of(text::message_source(exe.stored.message)),
                              bytes_of(text::font_source(exe.stored.font)), png,
                              exe.stored.picture};
    static_assert(std::size(contents) == std::size(extracted_files));
    for (std::size_t i = 0; i < std::size(contents) - (with_iff ? 0 : 1); ++i)
        outputs.set_data(i, contents[i]);
    if (std::string e = outputs.write({path}); !e.empty()) return fail(e);
    const std::string png_path = (fs::path(dir) / "logo.png").string();
    if (!faults.empty())
        std::printf(
            "%s: the stored picture is none --logo takes (%s); give another logo to make this "
            "EXE again\n",
            png_path.c_str(), faults.front().message.c_str());
    else if (!same)
        std::printf(
            "%s: the stored picture is not the one logo.png makes; give --logo logo.iff "
            "for the same bytes\n",
            (fs::path(dir) / "logo.iff").string().c_str());
    // A logo's panel entries all of one colour are taken for unused ones
    // (iff::ramp_is_drawn): the colours themselves give them back.
    if (faults.empty() && ramp && !iff::ramp_is_drawn(*ramp)) {
        const std::string colour = maker::colour_name((*ramp)[0]);
        std::printf(
            "%s: the panel's colours are all %s, which a logo does not carry; give "
            "--panel-colour '%s' --text-colour '%s' for the same bytes\n",
            png_path.c_str(), colour.c_str(), colour.c_str(), colour.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> a = io::arguments(argc, argv);
    if (io::Program::asks_for_help(a)) return program.help();
    if (a.empty()) return program.usage();
    if (a[0] == "show" || a[0] == "extract") {
        const std::vector<std::string> rest(a.begin() + 1, a.end());
        if (std::string e = a[0] == "show" ? io::check_positionals(rest, {"MY.EXE"})
                                           : io::check_positionals(rest, {"MY.EXE", "DIR"});
            !e.empty())
            return program.usage(e);
        return a[0] == "show" ? run_show(a[1]) : run_extract(a[1], a[2]);
    }
    // --no-fit takes no value: the rest are pairs.
    bool fit = true;
    std::vector<std::string> pairs;
    for (std::size_t i = 0; i < a.size();) {
        if (a[i] == "--no-fit") {
            if (!fit) return program.usage(io::given_twice(a[i]));
            fit = false;
            ++i;
            continue;
        }
        pairs.push_back(a[i++]);
        if (i < a.size()) pairs.push_back(a[i++]);
    }
    std::map<std::string, std::string> args;
    if (std::string e = io::read_options(
            pairs,
            {"-o", "--pages", "--message", "--logo", "--font", "--panel-colour", "--text-colour",
             "--template", "--web", "--html", "--zip", "--diz", "--ansi", "--fit", "--crop"},
            args);
        !e.empty())
        return program.usage(e);
    if (args.count("-o") == 0 && args.count("--web") == 0 && args.count("--html") == 0 &&
        args.count("--zip") == 0 && args.count("--ansi") == 0)
        return program.usage(io::required("-o, --web, --html, --zip or --ansi"));
    for (const auto& [option, value] : args) {
        if (value.empty()) return program.usage(io::empty_value(option));
        if (std::string e = value_fault(option, value); !e.empty()) return program.usage(e);
    }
    return run_make(args, fit);
}
