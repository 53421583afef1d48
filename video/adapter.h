// Register access to the VGA, the way the intro always does it: one 16-bit
// write for an indexed register (index in the low byte, value in the high).
#pragma once

#include "platform/services.h"
#include "video/vga.h"

inline void sequencer_write(vga::Seq index, uint8_t value) {
    machine::port_out16(vga::port_number(vga::Port::sequencer_index),
                        static_cast<uint16_t>(static_cast<uint8_t>(index) | (value << 8)));
}

inline void crtc_write(vga::Crtc index, uint8_t value) {
    machine::port_out16(vga::port_number(vga::Port::crtc_index),
                        static_cast<uint16_t>(static_cast<uint8_t>(index) | (value << 8)));
}

inline uint8_t crtc_read(vga::Crtc index) {
    machine::port_out8(vga::port_number(vga::Port::crtc_index), static_cast<uint8_t>(index));
    return machine::port_in8(vga::port_number(vga::Port::crtc_data));
}
