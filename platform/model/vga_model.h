// A model of the VGA adapter, as exact as the intro needs and no more clever:
// the picture it produces is derived from register state alone, so a register
// the program forgets to set shows as a wrong picture, as it would on the
// adapter. Freestanding like the intro's core, so the browser build reuses it.
//
// What it follows:
// - Video memory: four 64 KiB planes. CPU byte stores through the A000h
//   window honour the Sequencer's Map Mask (02h) and Memory Mode (04h:
//   chain-4, odd/even) and are stored as they come (write mode 0, no
//   set/reset, rotate, logical function or bit mask). CPU reads of video
//   memory are not modelled.
// - Miscellaneous Output: bit 0 alone, which puts the CRT controller and
//   Input Status #1 at 3Dxh or 3Bxh; the rest is kept and read back.
// - CRT controller: Start Address (0Ch/0Dh), latched as each vertical
//   retrace begins; Offset (13h); Maximum Scan Line (09h: scan lines per
//   row, scan doubling, line compare bit 9); Overflow bit 4 and Line Compare
//   (18h); Underline Location bit 6 (doubleword addressing); Mode Control
//   bits 5 and 6 (address wrap, byte mode); Vertical Retrace End bit 7, the
//   write protection of 00h-07h. The line counter is compared with the line
//   compare as each scan line is scanned; on the first match in a frame the
//   address counter restarts at 0 and the row-scan counter at row 0 for the
//   lines that follow (a value of 400 or more never splits). A value changed
//   mid-frame acts from the next line the counter reaches; it neither splits
//   at a line already passed nor undoes a split already taken.
// - DAC: Write Address (3C8h) and Data (3C9h), with red and green held in a
//   latch until blue commits the entry and advances the index; a write to
//   the write address discards a partial entry. Components are 6 bits.
// - Input Status #1: bit 3 (vertical retrace) and bit 0 (display disabled:
//   horizontal or vertical blanking, outside the 640 x 400 dots shown).
// - BIOS mode sets 03h and 13h load the mode's Sequencer, CRTC and
//   Miscellaneous Output values and clear the planes and the DAC to 0.
//
// What it keeps but ignores, or doesn't have:
// - The CRTC's horizontal and vertical timing (00h-07h but for Overflow bit 4,
//   10h-12h, 15h, 16h): the timing below is fixed. Preset Row Scan (08h),
//   with its byte panning; the cursor (0Ah, 0Bh, 0Eh, 0Fh); Underline
//   Location but for bit 6; Mode Control but for bits 5 and 6 (no MA13/MA14
//   substitution, no count by two, no divided scan-line clock).
// - The Sequencer's Reset (00h), Clocking Mode (01h, with screen off and
//   8/9-dot characters) and Character Map Select (03h).
// - The Graphics Controller (3CEh/3CFh) and the Attribute Controller (3C0h):
//   not present; the picture is as mode 13h sets them up, 256 colours with
//   pel panning 0 and each 8-bit pixel a DAC index, and no overscan border
//   in the frame.
// - The DAC's read address (3C7h), reads of its data and the pel mask
//   (3C6h, taken as FFh). Input Status #0 and Feature Control.
// - Text mode shows a black frame: its characters are not modelled.
// Ports it doesn't answer read FFh and drop writes; so do Sequencer indexes
// past 04h and CRTC indexes past 18h.
//
// Timing, mode 13h's for both modes: a 25.175 MHz dot clock; 800 dots a line
// (CRTC 00h = 5Fh: 100 character clocks of 8 dots), of which dots 0-639 are
// shown (01h = 4Fh); 449 lines a frame (06h = BFh with Overflow bit 0: total
// 447, plus 2), of which lines 0-399 are shown (12h = 8Fh with Overflow bit
// 1); the vertical retrace from line 412 (10h = 9Ch with Overflow bit 2) to
// the next line whose low four bits are 11h's Eh, 414. That is 70.086 frames
// a second. A line is scanned out whole at its first dot, so a register or
// memory write acts from the next line on. A read of Input Status #1 takes 25
// dots of virtual time; every other access takes none.
#pragma once

#include "platform/types.h"
#include "video/vga.h"

namespace model {

// One scanned-out frame: 400 scan lines of 320 pixels.
struct Frame {
    static constexpr int width = 320;
    static constexpr int height = 400;
    // DAC index of every pixel, row after row.
    uint8_t index[width * height];
    // The DAC as 8-bit colour, bytes R, G, B, A (A = 255), as the frame's
    // first line was scanned out.
    uint8_t palette[256][4];
    // Whether every line was scanned out with `palette`, so that `index` and
    // `palette` are the picture. When the DAC changed during the scan-out,
    // false, and only `rgba` holds the colours each line was shown in.
    bool one_palette;
    // The same pixels as 8-bit colour, bytes R, G, B, A (A = 255) in memory
    // order: always while the model writes it for every frame (the default,
    // see VgaModel::set_rgba_always), else only when one_palette is false.
    uint8_t rgba[width * height * 4];
};

class VgaModel {
public:
    // Timing of the 320 x 200 x 256 mode (see above).
    static constexpr uint32_t dot_clock_hz = 25175000;
    static constexpr uint32_t dots_per_line = 800;
    static constexpr uint32_t display_dots = 640;  // shown at the start of each line
    static constexpr uint32_t lines_per_frame = 449;
    static constexpr uint32_t dots_per_frame = dots_per_line * lines_per_frame;
    static constexpr uint32_t display_lines = 400;
    static constexpr uint32_t retrace_start_line = 412;
    static constexpr uint32_t retrace_lines = 2;
    // What one read of Input Status #1 costs on the bus, about a microsecond.
    static constexpr uint32_t port_read_dots = 25;
    // Reads of Input Status #1 with no write to the adapter in between are a
    // poll, waiting for a bit to change. When a read returns what the one
    // before it did, the clock goes straight to the status's next change:
    // the retrace's start or end, the end of the vertical blanking, or, for
    // the first this many of a poll, bit 0 rising or falling on a shown line
    // (two lines' horizontal blanking intervals). A poll that lets those go
    // by is waiting for the retrace, and stepping through 800 a frame would
    // slow every such wait; with them left out, a poll for either value of
    // either bit still ends within a frame.
    static constexpr uint32_t blanking_edges_per_poll = 4;

    // BIOS interrupt 10h, function 00h, for the two modes the intro uses.
    void set_mode(uint8_t mode);
    bool text_mode() const { return text_mode_; }

    void port_write(uint16_t port, uint8_t value);
    // Reading Input Status #1 moves the virtual clock on, by the read's bus
    // time or, in a poll, to the next change (see blanking_edges_per_poll).
    uint8_t port_read(uint16_t port);
    // A CPU byte store into the A000h window.
    void memory_write(uint16_t offset, uint8_t value);

    uint8_t plane_byte(int plane, uint16_t offset) const { return planes_[plane][offset]; }
    uint8_t sequencer(vga::Seq index) const { return seq_[static_cast<uint8_t>(index)]; }
    uint8_t crtc(vga::Crtc index) const { return crtc_[static_cast<uint8_t>(index)]; }
    uint8_t misc_output() const { return misc_; }
    // A DAC entry's component (0 red, 1 green, 2 blue), 6 bits.
    uint8_t dac(uint8_t entry, int component) const { return dac_[entry][component]; }
    // The start address latched for the frame now being scanned out.
    uint16_t latched_start_address() const { return latched_start_; }
    // The 10-bit line compare assembled from its three registers.
    uint16_t line_compare() const;

    // The virtual clock, in dots since power-on; it moves only forwards.
    uint64_t now() const { return now_; }
    // Runs the display up to the given dot: scans out the lines in between,
    // latches the start address at each retrace and completes a frame at the
    // end of each active display.
    void advance_to(uint64_t dot);
    uint32_t retraces() const { return retraces_; }
    // Whether the lines are scanned out into frame(). A front end that runs
    // the intro ahead to a later moment without showing it turns this off;
    // the clock, the latches and the frame counts go on as before, and the
    // first frame begun with it on again is whole.
    void set_scan_out(bool on) { scan_out_ = on; }

    // The last frame whose active display completed; all zero before the
    // first. It is also the frame being scanned out, one buffer at one
    // address for the model's life (the web page maps it once), so its pixels
    // are the completed frame's only until the next frame's scan-out begins,
    // 49 lines (49 x 800 dots at 25.175 MHz, about 1.56 ms of virtual time)
    // after it completed.
    const Frame& frame() const { return frame_; }
    // Whether every frame's colours are written into frame().rgba (true, the
    // default). A front end that reads `index` through `palette` while
    // one_palette holds turns it off, and the scan-out writes colour only for
    // a frame whose palette changed while it was scanned out.
    void set_rgba_always(bool always);

    // Its number: the vertical retraces that began before it was scanned out,
    // so frame k follows the k-th retrace and frame 0 precedes the first.
    uint32_t frame_number() const { return frame_number_; }
    // How many frames completed since power-on.
    uint32_t frames_completed() const { return frames_completed_; }

    // 8-bit colour of a 6-bit DAC component.
    static constexpr uint8_t expand_6_to_8(uint8_t v) {
        return static_cast<uint8_t>((v << 2) | (v >> 4));
    }

private:
    bool colour_io() const { return (misc_ & vga::misc_output::colour_io) != 0; }
    static uint32_t frame_line(uint64_t dot);      // the line of its frame a dot falls in
    static uint8_t input_status_at(uint64_t dot);  // what Input Status #1 reads at a dot
    static uint64_t next_retrace_change(uint64_t dot);
    uint64_t next_status_change(uint64_t dot);
    void begin_line(uint32_t line);
    void scan_line(uint32_t line);
    void update_rgba(uint8_t entry);
    bool writes_rgba() const { return rgba_always_ || !frame_.one_palette; }
    void leave_one_palette();
    uint32_t lines_scanned() const;  // of the frame being scanned out, or just completed
    void colour_from_palette(uint32_t lines);

    uint8_t planes_[vga::plane_count][vga::plane_size] = {};
    uint8_t seq_index_ = 0;
    uint8_t seq_[vga::sequencer_register_count] = {};
    uint8_t crtc_index_ = 0;
    uint8_t crtc_[vga::crtc_register_count] = {};
    uint8_t misc_ = 0;
    uint8_t dac_[256][3] = {};
    uint8_t dac_rgba_[256][4] = {};  // the DAC's entries as 8-bit colour, for the scan-out
    uint8_t dac_write_index_ = 0;
    uint8_t dac_component_ = 0;  // the next component written: 0 red, 1 green, 2 blue
    uint8_t dac_latch_[2] = {};  // red and green, until blue commits the entry
    bool text_mode_ = true;
    bool scan_out_ = true;

    uint64_t now_ = 0;
    uint64_t next_line_ = 0;  // absolute number of the next line to begin
    uint32_t retraces_ = 0;
    uint16_t latched_start_ = 0;
    // The first line of this frame shown from address 0, after the line that
    // matched the line compare; no_split until one has.
    static constexpr uint32_t no_split = 0xFFFFFFFF;
    uint32_t split_line_ = no_split;

    // The poll of Input Status #1 under way.
    int last_status_ = -1;                // what the previous read returned, -1 before any
    uint32_t writes_at_last_status_ = 0;  // writes_ at that read
    uint32_t blanking_edges_stepped_ = 0;

    // What a scanned line was fetched from, to spot a line that repeats the one
    // before it.
    struct LineKey {
        uint32_t writes;
        uint16_t row_address;
        bool doubleword, byte_mode, wrap_ma15;
        bool operator==(const LineKey&) const = default;
    };
    uint32_t writes_ = 0;  // port and memory writes so far, wrapping
    LineKey previous_line_ = {};

    bool rgba_always_ = true;
    Frame frame_ = {};
    uint32_t frame_number_ = 0;
    uint32_t frames_completed_ = 0;
};

}  // namespace model
