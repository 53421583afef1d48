// The intro maker's WebAssembly module: intro-make's own library (the text
// converters, the checks, the picture decoders, the colour reduction, the
// IFF writer and the EXE rewrite) behind a small C interface for the maker
// page. The page keeps the files; everything a board's EXE is made of,
// down to the logo's pixels, is decided here, so that the page and
// intro-make give the same bytes.
//
// The page hands bytes over in buffers from maker_alloc, sets the inputs by
// field, and reads results and messages back through maker_result_*; it
// learns the fields' and results' numbers, and the editor's layout, by name
// from maker_describe. Every message is intro-make's line for the same
// inputs, with the files named as intro-make would be given them (pages.txt,
// exit_message.txt, font.txt and the logo's own name), made by intro-make's
// own flow (maker::make_exe).
//
// It builds as two modules from this one file, so that a sysop who only
// edits the text never loads the picture decoders: maker.wasm, the text and
// EXE module the page loads first, which reads IFF logos alone (its
// INTRO_MAKER_PICTURES is 0, and no_quantizer.c stands in for
// libimagequant), and maker-pictures.wasm, the same with the decoders and
// the quantizer, which the page loads in its place once a PNG, GIF or JPEG
// is given. Both run the same flow, so the EXE is the same bytes whichever
// made it.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/ansi/advert.h"
#include "lib/decode/decode.h"
#include "lib/exe/exe.h"
#include "lib/filearea/filearea.h"
#include "lib/iff/iff.h"
#include "lib/io/output_file.h"
#include "lib/maker/logo.h"
#include "lib/maker/maker.h"
#include "lib/text/sources.h"
#include "lib/text/textconv.h"
#include "resources/layout.h"

namespace {

using bytes::Bytes;

// The inputs, with the names the page knows them by (maker_describe).
enum Field : std::uint32_t {
    field_template,   // the EXE to rewrite
    field_pages,      // pages.txt
    field_message,    // exit_message.txt
    field_font,       // font.txt
    field_logo,       // a logo file read as intro-make reads it (PNG, GIF, JPEG or IFF)
    field_panel,      // the panel's fill colour, "#RRGGBB"
    field_text,       // the panel's text colour
    field_logo_name,  // the logo's file name in messages
    field_fit,        // how a logo of another size fills the screen: "cover", "pad", "stretch"
    field_crop,       // where cover cuts it, "0" to "100" (intro-make --crop)
    field_count,
};
constexpr const char* field_names[field_count] = {"template", "pages", "message",  "font", "logo",
                                                  "panel",    "text",  "logoName", "fit",  "crop"};

// What maker_open finds, with the page's names for it.
enum Opened : std::uint32_t {
    opened_pages,    // pages.txt
    opened_message,  // exit_message.txt
    opened_font,     // font.txt
    opened_picture,  // the stored picture (IFF)
    opened_rgba,     // the picture as RGBA
    opened_colours,  // the panel's fill and text colours, "#RRGGBB #RRGGBB"
    opened_count,
};
constexpr const char* opened_names[opened_count] = {"pages",   "message", "font",
                                                    "picture", "rgba",    "colours"};

#if INTRO_MAKER_PICTURES
// A decoded picture as make_stored reduces it, its steps kept between makes:
// the reduction takes far longer than all the rest of making an EXE, and a
// keystroke changes no picture, nor (in a page) the room it has.
struct Kept {
    Bytes rgba;  // as read_logo decoded it
    std::shared_ptr<maker::Reductions> reductions;
};
// The pictures kept, the latest first (undo and redo go back and forth).
constexpr std::size_t pictures_kept = 4;
#endif

struct State {
    std::optional<Bytes> inputs[field_count];
    exe::Exe exe;  // the template, once read
    bool have_exe = false;
    std::string text;             // the last message
    Bytes output;                 // the last made EXE or looked-up result
    Bytes results[opened_count];  // what maker_open found
    std::optional<Bytes> font;    // the converted font the pages are checked against
#if INTRO_MAKER_PICTURES
    std::vector<Kept> kept;
#endif
    Bytes picture;                    // the picture in the last made EXE
    std::string note;                 // what fitting it did, if anything
    std::optional<maker::Made> made;  // the last made EXE, for its ZIP
    // The logo file read as read_logo reads it, once for each file and name.
    bool logo_read = false;
    maker::Logo logo;
    std::string logo_error;
};

State& state() {
    static State s;
    return s;
}

// The files' names in messages, by field, as intro-make would be given them.
const char* const names[] = {maker::web_exe_name, "pages.txt", "exit_message.txt", "font.txt"};

// The template's own refusal while there is none.
std::uint32_t report_no_template();

std::string logo_name() {
    const auto& n = state().inputs[field_logo_name];
    return n && !n->empty() ? std::string(n->begin(), n->end()) : std::string("logo.png");
}

std::string as_text(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

std::uint32_t report(std::string message) {
    state().text = std::move(message);
    return static_cast<std::uint32_t>(state().text.size());
}

std::uint32_t report_no_template() {
    return report(std::string("the template ") + maker::web_exe_name + ": not loaded");
}

// The fit and crop set, as intro-make's --fit and --crop take them; what is
// not set, or not one of them, as intro-make's defaults.
maker::Scaling scaling() {
    const State& s = state();
    maker::Scaling out;
    if (s.inputs[field_fit]) maker::parse_fit_mode(as_text(*s.inputs[field_fit]), out.mode);
    if (s.inputs[field_crop]) {
        const std::string crop = as_text(*s.inputs[field_crop]);
        if (!crop.empty() && crop.size() <= 3 &&
            crop.find_first_not_of("0123456789") == std::string::npos && std::stoi(crop) <= 100)
            out.crop = std::stoi(crop);
    }
    return out;
}

// The inputs as intro-make's options: each given one by its file name.
maker::Order order_of() {
    State& s = state();
    maker::Order order;
    if (s.inputs[field_pages]) order.pages = names[field_pages];
    if (s.inputs[field_message]) order.message = names[field_message];
    if (s.inputs[field_font]) order.font = names[field_font];
    if (s.inputs[field_logo]) order.logo = logo_name();
    if (s.inputs[field_panel]) order.panel_colour = as_text(*s.inputs[field_panel]);
    if (s.inputs[field_text]) order.text_colour = as_text(*s.inputs[field_text]);
    order.scaling = scaling();
    return order;
}

// {"a":0,"b":1}
std::string json_object(const char* const* keys, std::uint32_t count) {
    std::string out = "{";
    for (std::uint32_t i = 0; i < count; ++i)
        out += std::string(i ? "," : "") + "\"" + keys[i] + "\":" + std::to_string(i);
    return out + "}";
}

#if INTRO_MAKER_PICTURES
// An ordinary picture as make_stored reduces it: the one kept, else a new
// one, which the oldest makes way for.
std::shared_ptr<maker::Reductions> kept_reductions(const Bytes& rgba) {
    std::vector<Kept>& kept = state().kept;
    std::size_t at = 0;
    while (at < kept.size() && kept[at].rgba != rgba)
        ++at;
    if (at == kept.size()) {
        if (kept.size() == pictures_kept) kept.pop_back();
        maker::Logo logo;
        maker::logo_from_rgba(rgba, logo);
        kept.insert(kept.begin(), Kept{rgba, logo.ordinary});
    } else if (at > 0) {
        Kept latest = std::move(kept[at]);
        kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(at));
        kept.insert(kept.begin(), std::move(latest));
    }
    return kept.front().reductions;
}
#endif

// A logo file read as intro-make reads it. The text module reads an IFF
// file (and names any other file's kind as intro-make does); a PNG, GIF or
// JPEG only the picture module decodes, and the page hands one to nothing
// else.
std::string read_logo_file(const std::string& name, const Bytes& file, maker::Logo& out) {
#if INTRO_MAKER_PICTURES
    std::string error = maker::read_logo(name, file, out);
    if (error.empty() && out.ordinary) out.ordinary = kept_reductions(out.ordinary->rgba());
    return error;
#else
    if (decode::format_of(file) != decode::Format::none)
        return name + ": pictures are read by maker-pictures.wasm, which is not loaded";
    return maker::read_iff_logo(name, file, out);
#endif
}

// The logo set, read; null, with `error`, when there is none or it is
// refused. An ordinary picture's reductions are the ones kept for it.
const maker::Logo* current_logo(std::string& error) {
    State& s = state();
    if (!s.inputs[field_logo]) {
        error = logo_name() + ": no such file";
        return nullptr;
    }
    if (!s.logo_read) {
        s.logo = maker::Logo{};
        s.logo_error = read_logo_file(logo_name(), *s.inputs[field_logo], s.logo);
        s.logo_read = true;
    }
    error = s.logo_error;
    return error.empty() ? &s.logo : nullptr;
}

const maker::Reader& memory_reader() {
    static const maker::Reader reader{[](const std::string& name, Bytes& out) -> std::string {
                                          for (std::uint32_t f = field_pages; f <= field_font; ++f)
                                              if (name == names[f] && state().inputs[f]) {
                                                  out = *state().inputs[f];
                                                  return {};
                                              }
                                          return name + ": no such file";
                                      },
                                      [](const std::string&, maker::Logo& out) -> std::string {
                                          std::string error;
                                          const maker::Logo* logo = current_logo(error);
                                          if (logo != nullptr) out = *logo;
                                          return error;
                                      }};
    return reader;
}

// The font the pages are checked against: the one given, else the
// template's; null while neither converts.
const Bytes* current_font() {
    State& s = state();
    if (!s.font) {
        Bytes converted;
        if (s.inputs[field_font]) {
            if (!text::convert_font(names[field_font], *s.inputs[field_font], converted).empty())
                return nullptr;
        } else if (s.have_exe) {
            converted = s.exe.stored.font;
        } else {
            return nullptr;
        }
        s.font = std::move(converted);
    }
    return &*s.font;
}

// An IFF picture's pixels as RGBA, or nothing if it does not read.
Bytes rgba_of(const Bytes& file) {
    Bytes rgba;
    const iff::ReadResult picture = iff::read(file);
    if (!picture.ok) return rgba;
    const iff::Picture& p = picture.picture;
    rgba.resize(p.pixels.size() * 4);
    for (std::size_t i = 0; i < p.pixels.size(); ++i) {
        for (int c = 0; c < 3; ++c)
            rgba[i * 4 + c] = p.cmap[p.pixels[i] * 3u + c];
        rgba[i * 4 + 3] = 255;
    }
    return rgba;
}

}  // namespace

extern "C" {

// The module's interface as the page uses it, as JSON in maker_text: the
// inputs' field numbers ("field"), maker_open's result numbers ("opened"),
// the facts the page lays its editor out by ("layout": pages, lines a page,
// columns a line, the logo's width and height), and the largest file
// intro-make reads with its refusal of a larger one ("input": "limit",
// "refusal"), and whether this module reads PNG, GIF and JPEG pictures
// ("pictures"). Returns its length.
std::uint32_t maker_describe() {
    return report(std::string("{\"pictures\":") + (INTRO_MAKER_PICTURES ? "true" : "false") +
                  ",\"field\":" + json_object(field_names, field_count) +
                  ",\"opened\":" + json_object(opened_names, opened_count) +
                  ",\"layout\":{\"pages\":" + std::to_string(pages_per_pass) +
                  ",\"lines\":" + std::to_string(panel::text_lines) +
                  ",\"columns\":" + std::to_string(panel::text_columns) + ",\"logoWidth\":" +
                  std::to_string(iff::kWidth) + ",\"logoHeight\":" + std::to_string(iff::kHeight) +
                  "},\"input\":{\"limit\":" + std::to_string(io::max_input_bytes) +
                  ",\"refusal\":\"larger than " + std::to_string(io::max_input_bytes >> 20) +
                  " MiB\"}}");
}

void* maker_alloc(std::uint32_t size) {
    return std::malloc(size == 0 ? 1 : size);
}
void maker_free(void* p) {
    std::free(p);
}

// Sets an input from `size` bytes at `data` (a buffer from maker_alloc, which
// the module frees); a null `data` clears it, so that the template's is kept.
// The template is read at once: returns 0, or the length of the message.
std::uint32_t maker_set(std::uint32_t field, std::uint8_t* data, std::uint32_t size) {
    if (field >= field_count) return report("no such input");
    State& s = state();
    if (field == field_font || field == field_template) s.font.reset();
    if (field == field_logo || field == field_logo_name) s.logo_read = false;
    if (data == nullptr) {
        s.inputs[field].reset();
        return 0;
    }
    s.inputs[field] = Bytes(data, data + size);
    std::free(data);
    if (field == field_template) {
        s.have_exe = false;
        if (std::string e = exe::read_exe(
                *s.inputs[field], std::string("the template ") + maker::web_exe_name, s.exe);
            !e.empty())
            return report(e);
        s.have_exe = true;
    }
    return 0;
}

// Checks one input alone, as intro-make would refuse it: returns 0 or the
// length of the message. The room the picture may take is only known once
// everything is made (maker_make).
std::uint32_t maker_check(std::uint32_t field) {
    State& s = state();
    if (field >= field_count || !s.inputs[field]) return 0;
    const Bytes& in = *s.inputs[field];
    Bytes out;
    switch (field) {
        case field_pages: {
            const Bytes* font = current_font();
            if (font == nullptr) return 0;  // the font's own message says why
            return report(text::convert_pages(names[field], in, *font, out));
        }
        case field_message:
            return report(text::convert_message(names[field], in, out));
        case field_font:
            return report(text::convert_font(names[field], in, out));
        case field_logo: {
            std::string error;
            current_logo(error);
            return report(error);
        }
        case field_panel:
        case field_text: {
            iff::Rgb colour;
            return report(maker::read_colour(
                field == field_panel ? maker::panel_colour_option : maker::text_colour_option,
                as_text(in), colour));
        }
        default:
            return 0;
    }
}

// The font the pages are checked against as font.txt, written as intro-make
// extract writes it: into maker_output. Returns 0, or the length of the
// message of the font given, which does not convert.
std::uint32_t maker_font_source() {
    State& s = state();
    const Bytes* font = current_font();
    if (font == nullptr) {
        if (const std::uint32_t refused = maker_check(field_font); refused != 0) return refused;
        return report_no_template();
    }
    const std::string text = text::font_source(*font);
    s.output.assign(text.begin(), text.end());
    return 0;
}

// Whether the current font draws `code` (the space always counts).
bool maker_glyph_ok(std::uint32_t code) {
    if (code == ' ') return true;
    if (code < text::first_code || code > text::last_code) return false;
    const Bytes* font = current_font();
    return font != nullptr && text::glyph_has_ink(*font, static_cast<int>(code));
}

// Makes the EXE as intro-make -o would from the inputs set: returns 0, with
// the EXE in maker_output and intro-make's summary (and warning, on a second
// line) as the message, or the length of intro-make's message.
std::uint32_t maker_make() {
    State& s = state();
    s.output.clear();
    if (!s.have_exe) return report_no_template();
    s.picture.clear();
    s.note.clear();
    maker::Made made;
    s.made.reset();
    if (std::string e = maker::make_exe(order_of(), s.exe, memory_reader(), made); !e.empty())
        return report(e);
    // Not a fault: the figures intro-make prints, for the page to show, and
    // on a line of its own the warning it prints when the panel is hard to
    // read, which the page shows beside the colours.
    report(maker::summary(maker::web_exe_name, made) +
           (made.warning.empty() ? std::string() : "\n" + made.warning));
    s.note = std::move(made.note);
    s.picture = made.stored.picture;
    s.output = made.exe;
    s.made = std::move(made);
    return 0;
}

// What fitting the last made EXE's picture did, as intro-make tells it on
// standard error (without its name): into maker_text. Returns its length, 0
// when the picture went in as it was.
std::uint32_t maker_fit_note() {
    return report(state().note);
}

// The picture in the last made EXE as RGBA, as the intro shows it: into
// maker_output, empty when there is none.
void maker_made_rgba() {
    State& s = state();
    s.output = s.picture.empty() ? Bytes{} : rgba_of(s.picture);
}

// The file-area ZIP of the last EXE maker_make made, as intro-make --zip
// writes it (maker::make_zip): INTRO.EXE and FILE_ID.DIZ, the DIZ the `size`
// bytes at `diz` (freed here) read as FILE_ID.DIZ, or with a null `diz` made
// from the pages. Into maker_output: 0, or the length of the message.
std::uint32_t maker_zip(std::uint8_t* diz, std::uint32_t size) {
    State& s = state();
    std::optional<Bytes> given;
    if (diz != nullptr) {
        given = Bytes(diz, diz + size);
        std::free(diz);
    }
    if (!s.made) return report("nothing made yet");
    s.output.clear();
    return report(maker::make_zip(*s.made, given, filearea::diz_name, s.output));
}

// The board's ANSI advert of the last EXE maker_make made, as intro-make
// --ansi writes it (ansi::make_advert), its SAUCE dated `date` (CCYYMMDD as
// a number). Into maker_output: 0, or the length of the message.
std::uint32_t maker_ansi(std::uint32_t date) {
    State& s = state();
    if (!s.made) return report("nothing made yet");
    s.output.clear();
    return report(ansi::make_advert(s.made->stored, std::to_string(date), s.output));
}

// The intro page's index.html (`size` bytes at `data`, freed here) as the
// board's web page has it beside the made INTRO.EXE, as intro-make --web
// writes it, told to play the INTRO.EXE beside it: into maker_output.
// Returns 0, or the length of the message.
std::uint32_t maker_web_page(std::uint8_t* data, std::uint32_t size) {
    State& s = state();
    const Bytes page(data, data + size);
    std::free(data);
    if (std::string e = maker::page_playing(page, maker::web_exe_name, s.output); !e.empty())
        return report("index.html: " + e);
    return 0;
}

// The one-file page intro.html (`size` bytes at `data`) carrying the EXE
// (`exe_size` bytes at `exe`), as intro-make --html writes it: into
// maker_output. Both buffers are freed here. Returns 0, or the length of the
// message.
std::uint32_t maker_html_page(std::uint8_t* data, std::uint32_t size, std::uint8_t* exe,
                              std::uint32_t exe_size) {
    State& s = state();
    const Bytes page(data, data + size);
    const Bytes made(exe, exe + exe_size);
    std::free(data);
    std::free(exe);
    if (std::string e = maker::page_carrying(page, maker::web_exe_name, made, s.output); !e.empty())
        return report("intro.html: " + e);
    return 0;
}

const std::uint8_t* maker_output() {
    return state().output.data();
}
std::uint32_t maker_output_size() {
    return static_cast<std::uint32_t>(state().output.size());
}
const char* maker_text() {
    return state().text.data();
}
std::uint32_t maker_text_size() {
    return static_cast<std::uint32_t>(state().text.size());
}

// Reads a made EXE's resources into editable forms, as intro-make extract
// writes them, into the results of Opened. Returns 0, or the length of the
// message (an EXE whose picture the intro cannot show is refused too).
std::uint32_t maker_open(std::uint8_t* data, std::uint32_t size, const std::uint8_t* name,
                         std::uint32_t name_size) {
    State& s = state();
    const Bytes file(data, data + size);
    std::free(data);
    exe::Exe exe;
    const std::string file_name(name, name + name_size);
    if (std::string e = exe::read_exe(file, file_name, exe); !e.empty()) return report(e);
    // A picture the intro cannot show is the EXE's fault, not a logo given.
    maker::Logo picture;
    if (std::string e =
            maker::read_iff_logo(file_name + ": its picture", exe.stored.picture, picture);
        !e.empty())
        return report(e);
    auto bytes = [](const std::string& t) { return Bytes(t.begin(), t.end()); };
    s.results[opened_pages] = bytes(text::pages_source(exe.stored.pages));
    s.results[opened_message] = bytes(text::message_source(exe.stored.message));
    s.results[opened_font] = bytes(text::font_source(exe.stored.font));
    s.results[opened_picture] = exe.stored.picture;
    s.results[opened_rgba] = rgba_of(exe.stored.picture);
    const auto ramp = iff::ramp_of(exe.stored.picture).value_or(iff::stock_ramp);
    s.results[opened_colours] =
        bytes(maker::colour_name(ramp[0]) + " " + maker::colour_name(ramp[iff::panel_entries - 1]));
    return 0;
}

// The pixels of the logo set (field_logo) as RGBA, as the intro is given
// them before an ordinary picture is reduced (transparency turned to
// black), for the page to show: into maker_output, empty when there is
// none or it does not read.
void maker_logo_rgba() {
    State& s = state();
    s.output.clear();
    std::string error;
    const maker::Logo* logo = s.inputs[field_logo] ? current_logo(error) : nullptr;
    if (logo == nullptr) return;
    if (logo->iff) {
        s.output = rgba_of(*logo->iff);
    } else if (logo->ordinary) {
        s.output = logo->ordinary->rgba();
    } else if (logo->unscaled) {
        // As the fit and crop set scale it.
        maker::scale_to_screen(logo->unscaled->rgba, logo->unscaled->width, logo->unscaled->height,
                               scaling(), s.output);
    } else {
        const iff::Picture& p = logo->picture;
        s.output.resize(p.pixels.size() * 4);
        for (std::size_t i = 0; i < p.pixels.size(); ++i) {
            for (int c = 0; c < 3; ++c)
                s.output[i * 4 + c] = p.cmap[p.pixels[i] * 3u + c];
            s.output[i * 4 + 3] = 255;
        }
    }
}

const std::uint8_t* maker_result(std::uint32_t index) {
    return index < opened_count ? state().results[index].data() : nullptr;
}
std::uint32_t maker_result_size(std::uint32_t index) {
    return index < opened_count ? static_cast<std::uint32_t>(state().results[index].size()) : 0;
}

}  // extern "C"
