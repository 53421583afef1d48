// A model of the VGA adapter, as exact as the intro needs and no more clever:
// four 64 KiB planes, the Sequencer, the CRT controller with its start
// address latch and line compare, the DAC and the retrace timing of the
// 320 x 200 x 256 mode. The picture it produces is derived from register
// state alone, so a register the program forgets to set shows as a wrong
// picture, as it would on the adapter.
//
// Freestanding like the intro's core, so the browser build reuses it.
#pragma once

#include "platform/types.h"
#include "video/vga.h"

namespace host {

// One scanned-out frame: 400 scan lines of 320 pixels.
struct Frame {
    static constexpr int width = 320;
    static constexpr int height = 400;
    // DAC index of every pixel, row after row.
    uint8_t index[width * height];
    // The same pixels as 8-bit colour, bytes R, G, B, A (A = 255) in memory order.
    uint8_t rgba[width * height * 4];
};

class VgaModel {
public:
    // Timing of the 320 x 200 x 256 mode: 800 dots a line, 449 lines a frame,
    // at 25.175 MHz, 70.086 frames a second.
    static constexpr uint32_t dot_clock_hz = 25175000;
    static constexpr uint32_t dots_per_line = 800;
    static constexpr uint32_t lines_per_frame = 449;
    static constexpr uint32_t dots_per_frame = dots_per_line * lines_per_frame;
    static constexpr uint32_t display_lines = 400;
    static constexpr uint32_t retrace_start_line = 412;
    static constexpr uint32_t retrace_lines = 2;
    // What one read of Input Status #1 costs on the bus, about a microsecond.
    static constexpr uint32_t port_read_dots = 25;

    // The last frame whose active display completed. Its number counts the
    // vertical retraces that began before it was scanned out, so frame k
    // follows the k-th retrace and frame 0 precedes the first; the count says
    // how many frames have completed since power-on (0: none yet, and frame()
    // holds no picture). The next frame is scanned into the same storage, so
    // a front end takes the picture before the clock runs on: intro_step()
    // returns just after frame completion and before the next display begins.
    const Frame& frame() const { return frame_; }
    uint32_t frame_number() const { return frame_number_; }
    uint32_t frames_completed() const { return frames_completed_; }

    // BIOS interrupt 10h, function 00h, for the two modes the intro uses.
    void set_mode(uint8_t mode);
    bool text_mode() const { return text_mode_; }

    void port_write(uint16_t port, uint8_t value);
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

    // 8-bit colour of a 6-bit DAC component.
    static constexpr uint8_t expand_6_to_8(uint8_t v) {
        return static_cast<uint8_t>((v << 2) | (v >> 4));
    }

private:
    bool colour_io() const { return (misc_ & 0x01) != 0; }
    static uint32_t frame_line(uint64_t dot);  // the line of its frame a dot falls in
    bool in_retrace(uint64_t dot) const;
    uint64_t next_retrace_change(uint64_t dot) const;
    void begin_line(uint32_t line);
    void scan_line(uint32_t line);
    void update_rgba(uint8_t entry);

    uint8_t planes_[vga::plane_count][vga::plane_size] = {};
    uint8_t seq_index_ = 0;
    uint8_t seq_[vga::sequencer_register_count] = {};
    uint8_t crtc_index_ = 0;
    uint8_t crtc_[vga::crtc_register_count] = {};
    uint8_t misc_ = 0;
    uint8_t dac_[256][3] = {};
    uint8_t dac_rgba_[256][4] = {};  // the DAC's entries as 8-bit colour, for the scan-out
    uint8_t dac_write_index_ = 0;
    uint8_t dac_component_ = 0;
    bool text_mode_ = true;

    uint64_t now_ = 0;
    uint64_t next_line_ = 0;  // absolute number of the next line to begin
    uint32_t retraces_ = 0;
    uint16_t latched_start_ = 0;
    int last_status_bit_ = -1;  // bit 3 at the previous status read, -1 before any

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

    Frame frame_ = {};
    uint32_t frame_number_ = 0;
    uint32_t frames_completed_ = 0;
};

}  // namespace host
