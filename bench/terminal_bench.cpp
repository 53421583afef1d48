// The terminal's picture, measured: the stock logo at 80 x 25 cells of half
// blocks, its PSNR against the logo box-filtered to 80 x 50, fitted by
// lib/ansi and by Debian's libchafa the same way, in each colour mode; and
// the bytes a second the playing intro sends in each mode (intro-term's
// cells and screen, the model run headless for a minute of the intro's
// time, drawn every second frame as intro-term draws).
//
//   build/bench/terminal_bench [SECONDS]
#include <chafa.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "lib/ansi/advert.h"
#include "lib/ansi/ansi.h"
#include "platform/model/machine.h"
#include "platform/model/session.h"
#include "platform/terminal/picture.h"
#include "resources/resources.h"

namespace {

constexpr int columns = 80;
constexpr int rows = 25;

// One row of the tables: `mode` drives lib/ansi and the PSNR, `chafa_mode` only chafa's canvas.
struct Case {
    const char* name;
    ansi::Mode mode;
    ChafaCanvasMode chafa_mode;
};

// chafa's cells read back as lib/ansi's: its character and the raw colours
// (palette indexes, or 0xRRGGBB in truecolour).
std::vector<ansi::Cell> chafa_cells(const std::vector<std::uint8_t>& rgb, ChafaCanvasMode mode,
                                    int& unknown) {
    ChafaSymbolMap* map = chafa_symbol_map_new();
    // Only spaces, full blocks and half blocks are allowed, because lib/ansi has to read each cell
    // back as an upper and a lower colour; chafa's other symbols have no such halves.
    chafa_symbol_map_add_by_tags(
        map, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID |
                                          CHAFA_SYMBOL_TAG_VHALF));
    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_canvas_mode(config, mode);
    chafa_canvas_config_set_geometry(config, columns, rows);
    chafa_canvas_config_set_symbol_map(config, map);
    // Its most thorough search.
    chafa_canvas_config_set_work_factor(config, 1.0f);
    ChafaCanvas* canvas = chafa_canvas_new(config);
    chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8, rgb.data(), picture_width,
                                 picture_height, picture_width * 3);
    std::vector<ansi::Cell> cells(columns * rows);
    unknown = 0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            // Raw colours come back in the canvas mode's own form, and a negative value stands for
            // transparent, so the sign has to be tested on the gint before the cell's colour is
            // used.
            gint fg = 0;
            gint bg = 0;
            chafa_canvas_get_raw_colors_at(canvas, x, y, &fg, &bg);
            ansi::Cell c{chafa_canvas_get_char_at(canvas, x, y), static_cast<ansi::Colour>(fg),
                         static_cast<ansi::Colour>(bg)};
            // A colour left transparent is the terminal's black.
            if (fg < 0) c.fg = 0;
            if (bg < 0) c.bg = 0;
            ansi::Rgb a;
            ansi::Rgb b;
            // Called only for its verdict: the two colours are dropped, and a character that
            // doesn't split into halves is counted, for the note beside chafa's figure.
            if (!ansi::halves_of(c, ansi::Colours::truecolour, a, b)) ++unknown;
            cells[static_cast<std::size_t>(y) * columns + x] = c;
        }
    chafa_canvas_unref(canvas);
    chafa_canvas_config_unref(config);
    chafa_symbol_map_unref(map);
    return cells;
}

// The bytes intro-term sends for `frames` of the intro's frames.
std::uint64_t bytes_sent(const ansi::Mode& mode, long frames, std::uint64_t& first) {
    // Each call starts a fresh machine, session and screen, so no mode inherits what another has
    // already drawn.
    auto machine = std::make_unique<model::Machine>();
    auto panel = std::make_unique<term::PanelText>();
    model::Session session;
    session.start(*machine);
    panel->follow(session.typer(), font_strip);
    ansi::Screen screen(mode, columns, rows);
    std::vector<ansi::Cell> cells;
    std::string bytes;
    std::uint64_t total = 0;
    first = 0;
    for (long f = 1; f <= frames; ++f) {
        session.step();
        // The panel follows the typewriter on every frame, including those skipped below; only
        // composing and drawing are left out.
        panel->follow(session.typer(), font_strip);
        // Counting starts at 1, so with two frames a character the frames drawn are 2, 4, 6 and so
        // on: 2102 draws in 4205 frames.
        if (f % frames_per_character != 0) continue;
        term::compose(machine->vga.frame(), machine->vga.line_compare(), *panel, mode, cells);
        // The screen lives through the whole loop while the string is emptied before each draw, so
        // its size is what that one draw sends.
        bytes.clear();
        screen.draw(cells, columns, rows, bytes);
        // Zero means that nothing has been sent yet, so `first` becomes the size of the first draw
        // that sends anything.
        if (first == 0) first = bytes.size();
        total += bytes.size();
    }
    // Esc's make code is what the intro's step looks for to end. The session takes one more step
    // with it in place and then exits, while its machine still exists; nothing of this is added to
    // the total.
    machine->keyboard_data = vga::scan_code::escape_make;
    session.step();
    session.exit();
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    std::vector<std::uint8_t> rgb;
    const ansi::Bytes picture(picture_file, picture_file + picture_file_size);
    if (std::string e = ansi::logo_rgb(picture, rgb); !e.empty()) {
        std::fprintf(stderr, "terminal_bench: %s\n", e.c_str());
        return 1;
    }
    // A half-block cell shows two colours, one above the other, so the reference has two rows for
    // each text row: 25 rows of cells are compared with 50 rows of picture.
    const std::vector<ansi::Rgbf> reference =
        ansi::box_filter(rgb.data(), picture_width, picture_height, columns, rows * 2);

    // The last value of a mode tells whether all 16 colours may be backgrounds. Both 16-colour
    // rows give chafa the same canvas mode, so the limit of 8 backgrounds binds only lib/ansi's
    // column. INDEXED_240 leaves out the first 16 of the 256 colours, so chafa picks from the cube
    // and greys alone.
    const Case cases[] = {
        {"16 (VGA, 16 backgrounds)",
         {ansi::Colours::vga16, ansi::Charset::utf8, true},
         CHAFA_CANVAS_MODE_INDEXED_16},
        {"16 (ANSI.SYS, 8 backgrounds)",
         {ansi::Colours::vga16, ansi::Charset::cp437, false},
         CHAFA_CANVAS_MODE_INDEXED_16},
        {"256 (xterm cube and greys)",
         {ansi::Colours::xterm256, ansi::Charset::utf8, true},
         CHAFA_CANVAS_MODE_INDEXED_240},
        {"24-bit",
         {ansi::Colours::truecolour, ansi::Charset::utf8, true},
         CHAFA_CANVAS_MODE_TRUECOLOR},
    };
    std::printf("The logo at %d x %d half-block cells, PSNR against it box-filtered to %d x %d:\n",
                columns, rows, columns, rows * 2);
    std::printf("  %-30s %10s %14s\n", "mode", "lib/ansi", "chafa");
    for (const Case& c : cases) {
        const std::vector<ansi::Cell> ours =
            ansi::half_blocks(rgb.data(), picture_width, picture_height, columns, rows, c.mode);
        int unknown = 0;
        const std::vector<ansi::Cell> theirs = chafa_cells(rgb, c.chafa_mode, unknown);
        // Both fits go through the same psnr with the same reference and palette, so the two
        // columns differ only by the cells chosen.
        std::printf("  %-30s %7.1f dB %11.1f dB%s\n", c.name,
                    ansi::psnr(ours, reference, columns, rows, c.mode.colours),
                    ansi::psnr(theirs, reference, columns, rows, c.mode.colours),
                    unknown > 0 ? " (cells other than blocks taken as black)" : "");
    }
    std::printf(
        "  (chafa %s, its half blocks, spaces and full blocks; 16 colours as the VGA's,\n"
        "  256 as xterm's cube and greys)\n",
        CHAFA_VERSION_STRING);

    // Dots a second over dots a frame is the frame rate, about 70.086, so 60 seconds give 4205
    // whole frames; the fraction is dropped.
    const long frames = static_cast<long>(seconds * model::VgaModel::dot_clock_hz /
                                          model::VgaModel::dots_per_frame);
    std::printf(
        "\nintro-term's bytes a second over %.0f s of the intro (drawn 35 times a second):\n",
        seconds);
    std::printf("  %-30s %14s %14s\n", "mode", "bytes/s", "first screen");
    // bytes_sent reads only the mode, so the entry written out here can leave its chafa mode
    // empty.
    const Case sent[] = {
        cases[0],
        {"16, CP437 (ANSI.SYS)", {ansi::Colours::vga16, ansi::Charset::cp437, false}, {}},
        cases[2],
        cases[3],
    };
    for (const Case& c : sent) {
        std::uint64_t first = 0;
        const std::uint64_t total = bytes_sent(c.mode, frames, first);
        // The average includes the first screen, which weighs more the shorter the run; its own
        // column lets a reader allow for that.
        std::printf("  %-30s %14.0f %14llu\n", c.name, double(total) / seconds,
                    static_cast<unsigned long long>(first));
    }
    return 0;
}
