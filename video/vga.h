// VGA and PC ports, register indexes and bits, named once.
//
// Shared by the intro's own code and by the host's model of the adapter, so
// both sides speak of the same registers by the same names.
#pragma once

#include "platform/types.h"

namespace vga {

// I/O ports.
enum class Port : uint16_t {
    keyboard_data = 0x60,       // keyboard controller data (last scan code)
    misc_output_write = 0x3C2,  // Miscellaneous Output (write)
    sequencer_index = 0x3C4,    // Sequencer Address
    sequencer_data = 0x3C5,     // Sequencer Data
    dac_write_address = 0x3C8,  // DAC Address Write Mode
    dac_data = 0x3C9,           // DAC Data
    misc_output_read = 0x3CC,   // Miscellaneous Output (read)
    crtc_index = 0x3D4,         // CRT Controller Address (colour)
    crtc_data = 0x3D5,          // CRT Controller Data (colour)
    input_status_1 = 0x3DA,     // Input Status #1 (colour)
};

constexpr uint16_t port_number(Port p) {
    return static_cast<uint16_t>(p);
}

// Miscellaneous Output bits.
namespace misc_output {
constexpr uint8_t colour_io = 0x01;          // CRTC and Input Status #1 at 3Dxh, not 3Bxh
constexpr uint8_t memory_enable = 0x02;      // the processor reaches video memory
constexpr uint8_t clock_select_mask = 0x0C;  // 00: 25 MHz, 01: 28 MHz
constexpr uint8_t odd_even_page = 0x20;
constexpr uint8_t horizontal_sync_negative = 0x40;
constexpr uint8_t vertical_sync_negative = 0x80;
}  // namespace misc_output

// Sequencer register indexes.
enum class Seq : uint8_t {
    reset = 0x00,
    clocking_mode = 0x01,
    map_mask = 0x02,
    character_map_select = 0x03,
    memory_mode = 0x04,
};
constexpr int sequencer_register_count = 5;

// Sequencer Map Mask (index 02h): one bit a plane.
namespace map_mask {
constexpr uint8_t all_planes = 0x0F;
}

// Sequencer Memory Mode (index 04h) bits.
namespace memory_mode {
constexpr uint8_t extended_memory = 0x02;
constexpr uint8_t odd_even_disable = 0x04;
constexpr uint8_t chain_4 = 0x08;
}  // namespace memory_mode

// CRT controller register indexes.
enum class Crtc : uint8_t {
    horizontal_total = 0x00,
    horizontal_display_end = 0x01,
    start_horizontal_blanking = 0x02,
    end_horizontal_blanking = 0x03,
    start_horizontal_retrace = 0x04,
    end_horizontal_retrace = 0x05,
    vertical_total = 0x06,
    overflow = 0x07,
    preset_row_scan = 0x08,
    maximum_scan_line = 0x09,
    cursor_start = 0x0A,
    cursor_end = 0x0B,
    start_address_high = 0x0C,
    start_address_low = 0x0D,
    cursor_location_high = 0x0E,
    cursor_location_low = 0x0F,
    vertical_retrace_start = 0x10,
    vertical_retrace_end = 0x11,
    vertical_display_end = 0x12,
    offset = 0x13,
    underline_location = 0x14,
    start_vertical_blanking = 0x15,
    end_vertical_blanking = 0x16,
    mode_control = 0x17,
    line_compare = 0x18,
};
constexpr int crtc_register_count = 0x19;

// CRTC Overflow (index 07h) bits.
namespace overflow {
constexpr uint8_t line_compare_bit8 = 0x10;
}

// CRTC Maximum Scan Line (index 09h) bits.
namespace maximum_scan_line {
constexpr uint8_t row_height_mask = 0x1F;  // scan lines per character row, less one
constexpr uint8_t line_compare_bit9 = 0x40;
constexpr uint8_t scan_doubling = 0x80;
}  // namespace maximum_scan_line

// CRTC Vertical Retrace End (index 11h) bits.
namespace vertical_retrace_end {
constexpr uint8_t protect_registers_0_7 = 0x80;
}

// CRTC Underline Location (index 14h) bits.
namespace underline_location {
constexpr uint8_t doubleword_addressing = 0x40;
}

// CRTC Mode Control (index 17h) bits.
namespace mode_control {
constexpr uint8_t ma13_from_address = 0x01;  // clear: row scan bit 0 replaces MA13 (CGA)
constexpr uint8_t ma14_from_address = 0x02;  // clear: row scan bit 1 replaces MA14
constexpr uint8_t address_wrap = 0x20;       // word mode: MA15 (set) or MA13 into bit 0
constexpr uint8_t byte_mode = 0x40;
constexpr uint8_t timing_enable = 0x80;  // clear: the CRTC holds its sync signals
}  // namespace mode_control

// The 10-bit line compare value's bits beyond the 8 in CRTC Line Compare (index
// 18h): bit 8 goes to Overflow, bit 9 to Maximum Scan Line.
namespace line_compare_value {
constexpr uint16_t bit8 = 0x100;
constexpr uint16_t bit9 = 0x200;
}  // namespace line_compare_value

// Input Status #1 bits.
namespace input_status_1 {
constexpr uint8_t display_disabled = 0x01;
constexpr uint8_t vertical_retrace = 0x08;
}  // namespace input_status_1

// BIOS video modes (interrupt 10h, function 00h).
namespace bios_mode {
constexpr uint8_t text_80x25 = 0x03;
constexpr uint8_t graphics_320x200x256 = 0x13;
}  // namespace bios_mode

// Keyboard scan codes (XT set 1).
namespace scan_code {
constexpr uint8_t escape_make = 0x01;
constexpr uint8_t escape_break = 0x81;
}  // namespace scan_code

// Geometry of video memory.
constexpr uint32_t plane_size = 65536;
constexpr int plane_count = 4;
constexpr uint16_t video_segment = 0xA000;

}  // namespace vga
