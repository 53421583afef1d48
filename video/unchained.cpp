#include "video/unchained.h"

#include "video/adapter.h"

constinit VideoState video_state;

void set_unchained_mode() {
    machine::bios_set_mode(vga::bios_mode::graphics_320x200x256);
    sequencer_write(vga::Seq::memory_mode,
                    vga::memory_mode::odd_even_disable | vga::memory_mode::extended_memory);
    sequencer_write(vga::Seq::map_mask, 0x0F);

    // 64,000 words from offset 0: the offsets wrap at 65,536, so every byte of
    // every plane is cleared, the lowest 62,464 of them twice.
    uint16_t offset = 0;
    for (uint16_t i = 0; i < 64000; ++i) {
        machine::video_store16(offset, 0);
        offset = static_cast<uint16_t>(offset + 2);
    }

    // Mode 13h's 63h with both sync polarity bits set: colour I/O at 3Dxh,
    // memory on, 25 MHz clock, odd/even page bit, the 350-line polarity.
    machine::port_out8(vga::port_number(vga::Port::misc_output_write), 0xA3);
    // Scan doubling, one scan line per row; line compare bit 9 cleared.
    crtc_write(vga::Crtc::maximum_scan_line, vga::maximum_scan_line::scan_doubling);
    crtc_write(vga::Crtc::underline_location, 0x00);  // doubleword addressing off
    crtc_write(vga::Crtc::mode_control, 0xE3);        // byte addressing
}

void plot_xy() {
    sequencer_write(vga::Seq::map_mask, static_cast<uint8_t>(1 << (video_state.panel_x % 4)));
    machine::video_store8(static_cast<uint16_t>(video_state.panel_y * 80 + video_state.panel_x / 4),
                          video_state.panel_colour);
}

void plot_linear(uint16_t index, uint8_t colour) {
    sequencer_write(vga::Seq::map_mask, static_cast<uint8_t>(1 << (index % 4)));
    machine::video_store8(static_cast<uint16_t>(index / 4), colour);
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
    for (uint16_t i = 0; i < 768; ++i)
        machine::port_out8(vga::port_number(vga::Port::dac_data), video_state.palette_buffer[i]);
}
