#include "video/unchained.h"

#include "video/adapter.h"

constinit VideoState video_state;

namespace {

// The pixel's plane is its index's remainder by this, its offset the
// quotient. Unsigned, so that the quotient is an unsigned shift.
constexpr uint16_t plane_count{vga::plane_count};

}  // namespace

void set_unchained_mode() {
    machine::bios_set_mode(vga::bios_mode::graphics_320x200x256);
    sequencer_write(vga::Seq::memory_mode,
                    vga::memory_mode::odd_even_disable | vga::memory_mode::extended_memory);
    sequencer_write(vga::Seq::map_mask, vga::map_mask::all_planes);

    // 64,000 words from offset 0: the offsets wrap at 65,536, so every byte of
    // every plane is cleared, the lowest 62,464 of them twice.
    uint16_t offset = 0;
    for (uint16_t i = 0; i < 64000; ++i) {
        machine::video_store16(offset, 0);
        offset = static_cast<uint16_t>(offset + 2);
    }

    // A3h: mode 13h's 63h with its two sync polarity bits the other way
    // round, bit 7 set (vertical sync negative) and bit 6 cleared (horizontal
    // sync positive), the VGA's 350-line polarity; as in 63h, colour I/O at
    // 3Dxh, memory on, the 25 MHz clock (bits 2-3 clear), odd/even page bit.
    // A fixed-frequency VGA monitor sizes the picture by the polarity, so
    // there the 400 lines are shown at the height it gives 350; multisync
    // monitors take no notice. It is the intro's own value, kept as it was.
    machine::port_out8(vga::port_number(vga::Port::misc_output_write),
                       vga::misc_output::colour_io | vga::misc_output::memory_enable |
                           vga::misc_output::odd_even_page |
                           vga::misc_output::vertical_sync_negative);
    // Scan doubling, one scan line per row; line compare bit 9 cleared.
    crtc_write(vga::Crtc::maximum_scan_line, vga::maximum_scan_line::scan_doubling);
    crtc_write(vga::Crtc::underline_location, 0x00);  // doubleword addressing off
    // E3h: byte addressing; MA13 and MA14 from the address counter, not from
    // the row scan counter; wrap at MA15 (unused in byte mode); timing on.
    crtc_write(vga::Crtc::mode_control,
               vga::mode_control::ma13_from_address | vga::mode_control::ma14_from_address |
                   vga::mode_control::address_wrap | vga::mode_control::byte_mode |
                   vga::mode_control::timing_enable);
}

void plot_xy() {
    sequencer_write(vga::Seq::map_mask,
                    static_cast<uint8_t>(1 << (video_state.panel_x % plane_count)));
    machine::video_store8(
        static_cast<uint16_t>(video_state.panel_y * row_bytes + video_state.panel_x / plane_count),
        video_state.panel_colour);
}

void plot_linear(uint16_t index, uint8_t colour) {
    sequencer_write(vga::Seq::map_mask, static_cast<uint8_t>(1 << (index % plane_count)));
    machine::video_store8(static_cast<uint16_t>(index / plane_count), colour);
}

void wait_retrace() {
    const uint16_t status = vga::port_number(vga::Port::input_status_1);
    while ((machine::port_in8(status) & vga::input_status_1::vertical_retrace) == 0) {
    }
    while ((machine::port_in8(status) & vga::input_status_1::vertical_retrace) != 0) {
    }
}

void set_palette() {
    machine::port_out8(vga::port_number(vga::Port::dac_write_address), 0);
    for (uint16_t i = 0; i < palette_size; ++i)
        machine::port_out8(vga::port_number(vga::Port::dac_data), video_state.palette_buffer[i]);
}
