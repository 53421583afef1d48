#include "picture/picture.h"

#include "resources/resources.h"
#include "video/adapter.h"
#include "video/unchained.h"

constinit PictureState picture_state;

namespace {

// Bytes of the file from `p` to its end. Every read below stays inside the
// file whatever its chunks say, so a damaged logo can't make the intro read
// beyond it.
uint16_t bytes_left(const uint8_t* p) {
    const uint8_t* end = picture_state.picture_file_end;
    return p < end ? static_cast<uint16_t>(end - p) : 0;
}

// Where a chunk's data begins: past its tag and its length.
constexpr uint16_t chunk_header_size = 8;

const uint8_t* find_chunk_data(const char* tag) {
    const uint8_t* at = find_tag(picture_state.picture_file_start, tag);
    if (at == nullptr || bytes_left(at) < chunk_header_size) return nullptr;
    return at + chunk_header_size;
}

constexpr uint16_t picture_plane_offset = 400 * row_bytes;  // plane row 400: 32,000
// The picture's rows, a quarter of each row's pixels in each plane.
constexpr uint16_t picture_bytes_per_plane = picture_height * row_bytes;
static_assert(picture_width == row_pixels);

// The decode buffer: 64 KiB in paragraphs, every offset a 16-bit store reaches.
constexpr uint16_t picture_buffer_paragraphs = 0x1000;

}  // namespace

const uint8_t* find_tag(const uint8_t* start, const char* tag) {
    // A plain byte scan, not a walk over the chunks: the first place where the
    // four bytes occur wins, even inside another chunk's data.
    for (const uint8_t* p = start; bytes_left(p) >= 4; ++p) {
        if (p[0] == static_cast<uint8_t>(tag[0]) && p[1] == static_cast<uint8_t>(tag[1]) &&
            p[2] == static_cast<uint8_t>(tag[2]) && p[3] == static_cast<uint8_t>(tag[3]))
            return p;
    }
    return nullptr;
}

void read_bmhd(const uint8_t* file_start, uint16_t file_size) {
    picture_state.picture_file_start = file_start;
    picture_state.picture_file_end = file_start + file_size;
    const uint8_t* data = find_chunk_data("BMHD");
    if (data == nullptr || bytes_left(data) < 4) {
        picture_state.decode_limit = 0;  // nothing to decode
        return;
    }
    const uint16_t width = static_cast<uint16_t>(data[0] << 8 | data[1]);
    const uint16_t height = static_cast<uint16_t>(data[2] << 8 | data[3]);
    picture_state.decode_limit = static_cast<uint16_t>(uint32_t{width} * height);
}

void load_cmap(uint8_t* destination) {
    const uint8_t* data = find_chunk_data("CMAP");
    if (data == nullptr) return;
    const uint16_t available = bytes_left(data);
    const uint16_t count = available < palette_size ? available : palette_size;
    // The DAC takes 6 bits a component; the file holds 8.
    for (uint16_t i = 0; i < count; ++i)
        destination[i] = static_cast<uint8_t>(data[i] >> 2);
}

void decode_body(uint16_t destination_segment) {
    const uint8_t* in = find_chunk_data("BODY");
    if (in == nullptr) return;
    const uint8_t* const end = picture_state.picture_file_end;
    // A 16-bit offset into the buffer's segment: a unit that runs past 65,535
    // wraps to the buffer's start, as the real-mode store does, and never
    // reaches memory outside the buffer.
    uint16_t out = 0;
    while (in < end) {
        const uint8_t n = *in++;
        if (n < 128) {
            for (uint16_t k = 0; k <= n && in < end; ++k)
                machine::far_store8(destination_segment, out++, *in++);
        } else if (n > 128) {
            if (in == end) break;
            const uint8_t value = *in++;
            for (uint16_t k = 0; k < static_cast<uint16_t>(257 - n); ++k)
                machine::far_store8(destination_segment, out++, value);
        }
        // The bound is tested after each whole unit, so the last one is
        // written in full even when it crosses the limit.
        if (out >= picture_state.decode_limit) break;
    }
}

void show_picture() {
    uint16_t segment = 0;
    // Without the buffer there is nowhere to decode into: the picture is left
    // out, but its colour map still loads, since the panel's colours are in it.
    const bool have_buffer = machine::dos_allocate(picture_buffer_paragraphs, segment);
    picture_state.picture_buffer = segment;
    read_bmhd(picture_file, picture_file_size);
    load_cmap(video_state.palette_buffer);
    set_palette();
    if (!have_buffer) return;

    decode_body(picture_state.picture_buffer);
    for (uint8_t plane = 0; plane < vga::plane_count; ++plane) {
        sequencer_write(vga::Seq::map_mask, static_cast<uint8_t>(1 << plane));
        machine::interrupts_disable();
        for (uint16_t i = 0; i < picture_bytes_per_plane; ++i)
            machine::video_store8(
                static_cast<uint16_t>(picture_plane_offset + i),
                machine::far_load8(picture_state.picture_buffer,
                                   static_cast<uint16_t>(plane + vga::plane_count * i)));
        machine::interrupts_enable();
    }
    machine::dos_free(picture_state.picture_buffer);
}
