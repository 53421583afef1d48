#include "platform/host/vga_model.h"

namespace host {

namespace {

using vga::Crtc;
using vga::Port;
using vga::Seq;

// Register values the BIOS loads for the two modes the intro uses.
struct ModeRegisters {
    uint8_t misc;
    uint8_t seq[vga::sequencer_register_count];
    uint8_t crtc[vga::crtc_register_count];
};

constexpr ModeRegisters mode_13h = {
    0x63,
    {0x03, 0x01, 0x0F, 0x00, 0x0E},
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
};

constexpr ModeRegisters mode_03h = {
    0x67,
    {0x03, 0x00, 0x03, 0x00, 0x02},
    {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
};

constexpr uint16_t p(Port port) {
    return vga::port_number(port);
}
constexpr uint8_t r(Crtc index) {
    return static_cast<uint8_t>(index);
}
constexpr uint8_t r(Seq index) {
    return static_cast<uint8_t>(index);
}

// The monochrome addresses of the CRTC and Input Status #1, used instead of
// the colour ones while Miscellaneous Output bit 0 is clear.
constexpr uint16_t mono_offset = 0x20;
constexpr uint16_t fetches_per_line = 80;  // 4 pixels from the 4 planes each

}  // namespace

void VgaModel::set_mode(uint8_t mode) {
    ++writes_;
    const ModeRegisters& m = mode == vga::bios_mode::text_80x25 ? mode_03h : mode_13h;
    misc_ = m.misc;
    for (int i = 0; i < vga::sequencer_register_count; ++i)
        seq_[i] = m.seq[i];
    for (int i = 0; i < vga::crtc_register_count; ++i)
        crtc_[i] = m.crtc[i];
    seq_index_ = 0;
    crtc_index_ = 0;
    dac_write_index_ = 0;
    dac_component_ = 0;
    text_mode_ = mode == vga::bios_mode::text_80x25;
    for (auto& plane : planes_)
        for (uint8_t& b : plane)
            b = 0;
    // The mode's default palette isn't reproduced: only colour 0, black, is
    // ever shown before the intro loads its own.
    for (int i = 0; i < 256; ++i) {
        dac_[i][0] = dac_[i][1] = dac_[i][2] = 0;
        update_rgba(static_cast<uint8_t>(i));
    }
}

void VgaModel::update_rgba(uint8_t entry) {
    for (int k = 0; k < 3; ++k)
        dac_rgba_[entry][k] = expand_6_to_8(dac_[entry][k]);
    dac_rgba_[entry][3] = 255;
}

uint16_t VgaModel::line_compare() const {
    uint16_t value = crtc_[r(Crtc::line_compare)];
    if (crtc_[r(Crtc::overflow)] & vga::overflow::line_compare_bit8) value |= 0x100;
    if (crtc_[r(Crtc::maximum_scan_line)] & vga::maximum_scan_line::line_compare_bit9)
        value |= 0x200;
    return value;
}

void VgaModel::port_write(uint16_t port, uint8_t value) {
    ++writes_;
    const uint16_t crtc_base =
        colour_io() ? p(Port::crtc_index) : p(Port::crtc_index) - mono_offset;
    if (port == p(Port::misc_output_write)) {
        misc_ = value;
    } else if (port == p(Port::sequencer_index)) {
        seq_index_ = value;
    } else if (port == p(Port::sequencer_data)) {
        if (seq_index_ < vga::sequencer_register_count) seq_[seq_index_] = value;
    } else if (port == p(Port::dac_write_address)) {
        dac_write_index_ = value;
        dac_component_ = 0;
    } else if (port == p(Port::dac_data)) {
        dac_[dac_write_index_][dac_component_] = value & 0x3F;
        update_rgba(dac_write_index_);
        if (++dac_component_ == 3) {  // the entry advances after its blue
            dac_component_ = 0;
            ++dac_write_index_;
        }
    } else if (port == crtc_base) {
        crtc_index_ = value;
    } else if (port == crtc_base + 1) {
        if (crtc_index_ >= vga::crtc_register_count) return;
        const bool protect = (crtc_[r(Crtc::vertical_retrace_end)] &
                              vga::vertical_retrace_end::protect_registers_0_7) != 0;
        if (protect && crtc_index_ <= r(Crtc::overflow)) {
            // The protection spares one bit, line compare bit 8 in Overflow.
            if (crtc_index_ == r(Crtc::overflow)) {
                const uint8_t bit = vga::overflow::line_compare_bit8;
                crtc_[crtc_index_] =
                    static_cast<uint8_t>((crtc_[crtc_index_] & ~bit) | (value & bit));
            }
            return;
        }
        crtc_[crtc_index_] = value;
    }
}

uint8_t VgaModel::port_read(uint16_t port) {
    const uint16_t io_base = colour_io() ? 0 : mono_offset;
    if (port == p(Port::misc_output_read)) return misc_;
    if (port == p(Port::sequencer_index)) return seq_index_;
    if (port == p(Port::sequencer_data))
        return seq_index_ < vga::sequencer_register_count ? seq_[seq_index_] : 0xFF;
    if (port == p(Port::crtc_index) - io_base) return crtc_index_;
    if (port == p(Port::crtc_data) - io_base)
        return crtc_index_ < vga::crtc_register_count ? crtc_[crtc_index_] : 0xFF;
    if (port == p(Port::input_status_1) - io_base) {
        const bool retrace = in_retrace(now_);
        uint8_t status = 0;
        if (retrace) status |= vga::input_status_1::vertical_retrace;
        if (frame_line(now_) >= display_lines) status |= vga::input_status_1::display_disabled;
        // A poll that sees no change could only go on seeing none until the
        // retrace bit flips, so the clock goes straight there.
        const int bit = retrace ? 1 : 0;
        if (bit == last_status_bit_)
            advance_to(next_retrace_change(now_));
        else
            advance_to(now_ + port_read_dots);
        last_status_bit_ = bit;
        return status;
    }
    return 0xFF;  // nothing answers
}

void VgaModel::memory_write(uint16_t offset, uint8_t value) {
    ++writes_;
    const uint8_t memory_mode = seq_[r(Seq::memory_mode)];
    uint8_t planes = seq_[r(Seq::map_mask)] & 0x0F;
    uint16_t address = offset;
    if (memory_mode & vga::memory_mode::chain_4) {
        // Chained: the low two address bits pick the plane, and the byte lands
        // at the address with those bits cleared.
        planes &= static_cast<uint8_t>(1 << (offset & 3));
        address = static_cast<uint16_t>(offset & ~3);
    } else if (!(memory_mode & vga::memory_mode::odd_even_disable)) {
        planes &= (offset & 1) ? 0x0A : 0x05;
        address = static_cast<uint16_t>(offset & ~1);
    }
    for (int plane = 0; plane < vga::plane_count; ++plane)
        if (planes & (1 << plane)) planes_[plane][address] = value;
}

uint32_t VgaModel::frame_line(uint64_t dot) {
    return static_cast<uint32_t>((dot / dots_per_line) % lines_per_frame);
}

bool VgaModel::in_retrace(uint64_t dot) const {
    const uint32_t line = frame_line(dot);
    return line >= retrace_start_line && line < retrace_start_line + retrace_lines;
}

uint64_t VgaModel::next_retrace_change(uint64_t dot) const {
    const uint64_t frame_start = dot - dot % dots_per_frame;
    const uint64_t start = frame_start + uint64_t{retrace_start_line} * dots_per_line;
    const uint64_t end = start + uint64_t{retrace_lines} * dots_per_line;
    if (dot < start) return start;
    if (dot < end) return end;
    return start + dots_per_frame;
}

void VgaModel::advance_to(uint64_t dot) {
    // Every line start up to and including `dot` is acted on once, in order.
    while (next_line_ * dots_per_line <= dot) {
        begin_line(static_cast<uint32_t>(next_line_ % lines_per_frame));
        ++next_line_;
    }
    if (dot > now_) now_ = dot;
}

void VgaModel::begin_line(uint32_t line) {
    if (line < display_lines) {
        scan_line(line);
    } else if (line == display_lines) {
        frame_number_ = retraces_;
        ++frames_completed_;
    } else if (line == retrace_start_line) {
        // The start address is taken once a frame, as the retrace begins; a
        // new value written after it shows only in the frame after next.
        latched_start_ = static_cast<uint16_t>(crtc_[r(Crtc::start_address_high)] << 8 |
                                               crtc_[r(Crtc::start_address_low)]);
        ++retraces_;
    }
}

void VgaModel::scan_line(uint32_t line) {
    uint8_t* index = frame_.index + line * Frame::width;
    uint8_t* rgba = frame_.rgba + line * Frame::width * 4;
    if (text_mode_) {
        for (int x = 0; x < Frame::width; ++x) {
            index[x] = 0;
            rgba[4 * x + 0] = rgba[4 * x + 1] = rgba[4 * x + 2] = 0;
            rgba[4 * x + 3] = 255;
        }
        return;
    }

    // The line compare is checked as each line is scanned, so it acts in the
    // frame under way. After the line it names the display restarts at
    // address 0 with the row-scan counter reset: with scan doubling on, plane
    // row 0 then shows on the two lines that follow it, as the widely used
    // emulators show it.
    const uint32_t compare = line_compare();
    uint32_t row_line = line;
    uint16_t base = latched_start_;
    if (line > compare) {
        row_line = line - (compare + 1);
        base = 0;
    }
    const uint8_t max_scan = crtc_[r(Crtc::maximum_scan_line)];
    uint32_t lines_per_row = (max_scan & vga::maximum_scan_line::row_height_mask) + 1u;
    if (max_scan & vga::maximum_scan_line::scan_doubling) lines_per_row *= 2;
    const uint32_t row = row_line / lines_per_row;
    const uint16_t row_address = static_cast<uint16_t>(base + row * crtc_[r(Crtc::offset)] * 2u);

    const bool doubleword =
        (crtc_[r(Crtc::underline_location)] & vga::underline_location::doubleword_addressing) != 0;
    const uint8_t mode_control = crtc_[r(Crtc::mode_control)];
    const bool byte_mode = (mode_control & vga::mode_control::byte_mode) != 0;
    const bool wrap_ma15 = (mode_control & vga::mode_control::address_wrap) != 0;

    // A line fetched from the same addresses as the one before it, with no
    // write to the adapter in between, is the same line: scan doubling makes
    // that the common case, so it is copied rather than fetched again.
    const LineKey key = {writes_, row_address, doubleword, byte_mode, wrap_ma15};
    if (line > 0 && key == previous_line_) {
        __builtin_memcpy(index, index - Frame::width, Frame::width);
        __builtin_memcpy(rgba, rgba - Frame::width * 4, Frame::width * 4);
        return;
    }
    previous_line_ = key;

    for (uint16_t j = 0; j < fetches_per_line; ++j) {
        const uint16_t ma = static_cast<uint16_t>(row_address + j);
        uint16_t address = ma;
        if (doubleword)
            address = static_cast<uint16_t>(ma << 2 | ma >> 14);
        else if (!byte_mode)
            address = static_cast<uint16_t>(ma << 1 | ((wrap_ma15 ? ma >> 15 : ma >> 13) & 1));
        for (int plane = 0; plane < vga::plane_count; ++plane) {
            const uint8_t colour = planes_[plane][address];
            const int x = 4 * j + plane;
            index[x] = colour;
            __builtin_memcpy(rgba + 4 * x, dac_rgba_[colour], 4);
        }
    }
}

}  // namespace host
