#include "platform/model/vga_model.h"

namespace model {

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

constexpr uint16_t port_of(Port port) {
    return vga::port_number(port);
}
constexpr uint8_t index_of(Crtc index) {
    return static_cast<uint8_t>(index);
}
constexpr uint8_t index_of(Seq index) {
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
    // Lines of this frame are scanned out already with the palette as it was:
    // from the next one on, the frame is shown in more than one.
    const uint32_t next = static_cast<uint32_t>(next_line_ % lines_per_frame);
    if (next > 0 && next < display_lines) leave_one_palette();
}

void VgaModel::leave_one_palette() {
    if (!frame_.one_palette) return;
    frame_.one_palette = false;
    if (!rgba_always_) colour_from_palette(lines_scanned());
}

void VgaModel::set_rgba_always(bool always) {
    // The lines of this frame kept as indexes alone get their colours now.
    if (always && !rgba_always_ && frame_.one_palette) colour_from_palette(lines_scanned());
    rgba_always_ = always;
}

uint32_t VgaModel::lines_scanned() const {
    const uint32_t next = static_cast<uint32_t>(next_line_ % lines_per_frame);
    if (next == 0) return next_line_ == 0 ? 0 : display_lines;
    return next < display_lines ? next : display_lines;
}

void VgaModel::colour_from_palette(uint32_t lines) {
    for (uint32_t i = 0; i < lines * Frame::width; ++i)
        __builtin_memcpy(frame_.rgba + 4 * i, frame_.palette[frame_.index[i]], 4);
}

uint16_t VgaModel::line_compare() const {
    uint16_t value = crtc_[index_of(Crtc::line_compare)];
    if (crtc_[index_of(Crtc::overflow)] & vga::overflow::line_compare_bit8)
        value |= vga::line_compare_value::bit8;
    if (crtc_[index_of(Crtc::maximum_scan_line)] & vga::maximum_scan_line::line_compare_bit9)
        value |= vga::line_compare_value::bit9;
    return value;
}

void VgaModel::port_write(uint16_t port, uint8_t value) {
    ++writes_;
    const uint16_t crtc_base =
        colour_io() ? port_of(Port::crtc_index) : port_of(Port::crtc_index) - mono_offset;
    if (port == port_of(Port::misc_output_write)) {
        misc_ = value;
    } else if (port == port_of(Port::sequencer_index)) {
        seq_index_ = value;
    } else if (port == port_of(Port::sequencer_data)) {
        if (seq_index_ < vga::sequencer_register_count) seq_[seq_index_] = value;
    } else if (port == port_of(Port::dac_write_address)) {
        dac_write_index_ = value;
        dac_component_ = 0;  // a partial entry in the latch is dropped
    } else if (port == port_of(Port::dac_data)) {
        const uint8_t component = value & 0x3F;
        if (dac_component_ < 2) {
            dac_latch_[dac_component_++] = component;
            return;
        }
        // Blue completes the entry: all three components change at once,
        // and the index moves on to the next entry.
        dac_[dac_write_index_][0] = dac_latch_[0];
        dac_[dac_write_index_][1] = dac_latch_[1];
        dac_[dac_write_index_][2] = component;
        update_rgba(dac_write_index_);
        dac_component_ = 0;
        ++dac_write_index_;
    } else if (port == crtc_base) {
        crtc_index_ = value;
    } else if (port == crtc_base + 1) {
        if (crtc_index_ >= vga::crtc_register_count) return;
        const bool protect = (crtc_[index_of(Crtc::vertical_retrace_end)] &
                              vga::vertical_retrace_end::protect_registers_0_7) != 0;
        if (protect && crtc_index_ <= index_of(Crtc::overflow)) {
            // The protection spares one bit, line compare bit 8 in Overflow.
            if (crtc_index_ == index_of(Crtc::overflow)) {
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
    if (port == port_of(Port::misc_output_read)) return misc_;
    if (port == port_of(Port::sequencer_index)) return seq_index_;
    if (port == port_of(Port::sequencer_data))
        return seq_index_ < vga::sequencer_register_count ? seq_[seq_index_] : 0xFF;
    if (port == port_of(Port::crtc_index) - io_base) return crtc_index_;
    if (port == port_of(Port::crtc_data) - io_base)
        return crtc_index_ < vga::crtc_register_count ? crtc_[crtc_index_] : 0xFF;
    if (port == port_of(Port::input_status_1) - io_base) {
        const uint8_t status = input_status_at(now_);
        // Reads with no write in between are one poll, waiting for a bit to
        // change. A read that sees what the one before it saw could only go
        // on seeing it until the next change, so the clock goes straight
        // there; a read that sees a change costs only its bus time.
        if (writes_ != writes_at_last_status_) blanking_edges_stepped_ = 0;
        if (status == last_status_)
            advance_to(next_status_change(now_));
        else
            advance_to(now_ + port_read_dots);
        last_status_ = status;
        writes_at_last_status_ = writes_;
        return status;
    }
    return 0xFF;  // nothing answers
}

void VgaModel::memory_write(uint16_t offset, uint8_t value) {
    ++writes_;
    const uint8_t memory_mode = seq_[index_of(Seq::memory_mode)];
    uint8_t planes = seq_[index_of(Seq::map_mask)] & 0x0F;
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

uint8_t VgaModel::input_status_at(uint64_t dot) {
    const uint32_t line = frame_line(dot);
    uint8_t status = 0;
    if (line >= retrace_start_line && line < retrace_start_line + retrace_lines)
        status |= vga::input_status_1::vertical_retrace;
    if (line >= display_lines || dot % dots_per_line >= display_dots)
        status |= vga::input_status_1::display_disabled;
    return status;
}

uint64_t VgaModel::next_retrace_change(uint64_t dot) {
    const uint64_t frame_start = dot - dot % dots_per_frame;
    const uint64_t start = frame_start + uint64_t{retrace_start_line} * dots_per_line;
    const uint64_t end = start + uint64_t{retrace_lines} * dots_per_line;
    if (dot < start) return start;
    if (dot < end) return end;
    return start + dots_per_frame;
}

uint64_t VgaModel::next_status_change(uint64_t dot) {
    // The changes that come once a frame: the retrace's start and end, and
    // the end of the vertical blanking, where bit 0 falls. Every poll of
    // either bit, for either value, ends at one of these within a frame.
    uint64_t next = next_retrace_change(dot);
    const uint64_t next_frame = dot - dot % dots_per_frame + dots_per_frame;
    if (next_frame < next) next = next_frame;

    // Bit 0 also changes twice on every line shown. Those changes are
    // stepped to only early in a poll: one that has let them go by is
    // waiting for the vertical retrace, and stepping through 800 of them a
    // frame would make every wait for the retrace slow.
    if (blanking_edges_stepped_ >= blanking_edges_per_poll) return next;
    const uint32_t line = frame_line(dot);
    if (line >= display_lines) return next;
    const uint64_t line_start = dot - dot % dots_per_line;
    uint64_t edge = 0;
    if (dot - line_start < display_dots)
        edge = line_start + display_dots;  // blanking begins
    else if (line + 1 < display_lines)
        edge = line_start + dots_per_line;  // the next line is shown
    else
        return next;  // the last line's blanking runs on into the vertical blanking
    if (edge < next) {
        next = edge;
        ++blanking_edges_stepped_;
    }
    return next;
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
        if (line == 0) {
            split_line_ = no_split;
            // The palette the frame is shown in, unless the DAC changes during
            // it: kept, since the DAC may well change before it is presented.
            __builtin_memcpy(frame_.palette, dac_rgba_, sizeof frame_.palette);
            frame_.one_palette = true;
        }
        if (scan_out_) scan_line(line);
        // The line counter meets the line compare once a frame at most: from
        // the line after the first match, the display restarts at address 0.
        // A value written later in the frame acts only if the counter has yet
        // to reach it, and a split once taken stays for the frame.
        if (split_line_ == no_split && line == line_compare()) split_line_ = line + 1;
    } else if (line == display_lines) {
        frame_number_ = retraces_;
        ++frames_completed_;
    } else if (line == retrace_start_line) {
        // The start address is taken once a frame, as the retrace begins; a
        // new value written after it shows only in the frame after next.
        latched_start_ = static_cast<uint16_t>(crtc_[index_of(Crtc::start_address_high)] << 8 |
                                               crtc_[index_of(Crtc::start_address_low)]);
        ++retraces_;
    }
}

void VgaModel::scan_line(uint32_t line) {
    uint8_t* index = frame_.index + line * Frame::width;
    uint8_t* rgba = frame_.rgba + line * Frame::width * 4;
    if (text_mode_) {
        // Black whatever the DAC holds: the colours aren't the palette's.
        leave_one_palette();
        for (int x = 0; x < Frame::width; ++x) {
            index[x] = 0;
            rgba[4 * x + 0] = rgba[4 * x + 1] = rgba[4 * x + 2] = 0;
            rgba[4 * x + 3] = 255;
        }
        return;
    }

    // After the split the row-scan counter starts again from row 0: with
    // scan doubling on, plane row 0 shows on the two lines after the one the
    // line compare names, as the widely used emulators show it.
    uint32_t row_line = line;
    uint16_t base = latched_start_;
    if (line >= split_line_) {
        row_line = line - split_line_;
        base = 0;
    }
    const uint8_t max_scan = crtc_[index_of(Crtc::maximum_scan_line)];
    uint32_t lines_per_row = (max_scan & vga::maximum_scan_line::row_height_mask) + 1u;
    if (max_scan & vga::maximum_scan_line::scan_doubling) lines_per_row *= 2;
    const uint32_t row = row_line / lines_per_row;
    const uint16_t row_address =
        static_cast<uint16_t>(base + row * crtc_[index_of(Crtc::offset)] * 2u);

    const bool doubleword = (crtc_[index_of(Crtc::underline_location)] &
                             vga::underline_location::doubleword_addressing) != 0;
    const uint8_t mode_control = crtc_[index_of(Crtc::mode_control)];
    const bool byte_mode = (mode_control & vga::mode_control::byte_mode) != 0;
    const bool wrap_ma15 = (mode_control & vga::mode_control::address_wrap) != 0;
    const bool colour = writes_rgba();

    // A line fetched from the same addresses as the one before it, with no
    // write to the adapter in between, is the same line: scan doubling makes
    // that the common case, so it is copied rather than fetched again.
    const LineKey key = {writes_, row_address, doubleword, byte_mode, wrap_ma15};
    if (line > 0 && key == previous_line_) {
        __builtin_memcpy(index, index - Frame::width, Frame::width);
        if (colour) __builtin_memcpy(rgba, rgba - Frame::width * 4, Frame::width * 4);
        return;
    }
    previous_line_ = key;

    if (byte_mode && !doubleword && row_address <= vga::plane_size - fetches_per_line) {
        // Byte addressing, the unchained mode's, within the planes: each
        // plane's bytes in a row, read in order and put together by words.
        const uint8_t* p0 = planes_[0] + row_address;
        const uint8_t* p1 = planes_[1] + row_address;
        const uint8_t* p2 = planes_[2] + row_address;
        const uint8_t* p3 = planes_[3] + row_address;
        for (int j = 0; j < fetches_per_line; ++j) {
            const uint32_t word = uint32_t{p0[j]} | uint32_t{p1[j]} << 8 | uint32_t{p2[j]} << 16 |
                                  uint32_t{p3[j]} << 24;
            __builtin_memcpy(index + 4 * j, &word, 4);
        }
    } else {
        for (uint16_t j = 0; j < fetches_per_line; ++j) {
            const uint16_t ma = static_cast<uint16_t>(row_address + j);
            uint16_t address = ma;
            if (doubleword)
                address = static_cast<uint16_t>(ma << 2 | ma >> 14);
            else
                address = static_cast<uint16_t>(ma << 1 | ((wrap_ma15 ? ma >> 15 : ma >> 13) & 1));
            for (int plane = 0; plane < vga::plane_count; ++plane)
                index[4 * j + plane] = planes_[plane][address];
        }
    }
    if (colour)
        for (int x = 0; x < Frame::width; ++x)
            __builtin_memcpy(rgba + 4 * x, dac_rgba_[index[x]], 4);
}

}  // namespace model
