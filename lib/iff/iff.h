// IFF "PBM " pictures as the intro stores them: ByteRun1 packing, the
// writer, the chunk walker, the intro-specific check and a general reader.
// Nothing here touches files or libpng, so the fuzzer can build it alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lib/bytes/bytes.h"
#include "resources/layout.h"

namespace iff {

using Bytes = bytes::Bytes;
using ByteView = std::span<const std::uint8_t>;

// The only picture the intro can show (resources/layout.h).
inline constexpr int kWidth = picture_width;
inline constexpr int kHeight = picture_height;
inline constexpr std::size_t kPixels = static_cast<std::size_t>(kWidth) * kHeight;
inline constexpr std::size_t kCmapBytes = palette_size;
inline constexpr int kThumbWidth = kWidth / 4;
inline constexpr int kThumbHeight = kHeight / 4;

// Palette entries 56-63 of the picture's map are the text panel's colours:
// a picture pixel in one of them would change colour with the panel, so
// pictures keep clear of them.
inline constexpr int kPanelFirstColour = panel::first_colour;
inline constexpr int kPanelLastColour = panel::first_colour + panel::colour_count - 1;

// One byte per pixel, rows of `width` bytes, and a full 256-entry colour map
// of 8-bit components.
struct Picture {
    int width = 0;
    int height = 0;
    std::array<std::uint8_t, kCmapBytes> cmap{};
    Bytes pixels;

    bool operator==(const Picture&) const = default;
};

// --- ByteRun1 ----------------------------------------------------------------

// Packs one row the way paint programs write it: a run of three or more equal
// bytes becomes a replicate unit (at most 128 copies), everything else goes
// into literal units (at most 128 bytes). Appends to `out`.
void pack_row(ByteView row, Bytes& out);

// Packs `height` rows of `width` bytes each; no unit crosses a row.
Bytes pack_rows(ByteView pixels, int width, int height);

struct Unpacked {
    bool complete = false;      // reached `limit` before the input ran out
    std::size_t consumed = 0;   // input bytes read
    std::size_t last_unit = 0;  // input offset of the last unit started
    Bytes out;                  // may exceed `limit` by the last unit's overshoot
};

// Decodes units as one continuous stream, testing after each complete unit
// whether `limit` bytes have been produced (so the last unit is written in
// full and at least one unit is always decoded). Control byte 128 is a no-op
// and reads no data byte. Stops cleanly, incomplete, when the input runs out.
Unpacked unpack(ByteView in, std::size_t limit);

// --- Writing -----------------------------------------------------------------

// The 80 x 50 thumbnail: each pixel is the most frequent colour of its 4 x 4
// block (the lowest index on a tie).
Bytes thumbnail(const Picture& picture);

// Builds the complete FORM: BMHD, CMAP, DPPS, sixteen CRNG, TINY, BODY, of a
// picture of kWidth x kHeight with kPixels pixels. Any other gives no bytes,
// which check() refuses and no reader takes for a picture: every caller has
// said why before it gets here, so this is no error to report.
Bytes build(const Picture& picture);

// --- Reading -----------------------------------------------------------------

struct Chunk {
    std::array<char, 4> id{};
    std::size_t offset = 0;    // of the chunk's tag
    std::uint32_t length = 0;  // as declared
    std::size_t avail = 0;     // data bytes actually inside the FORM and file
    std::size_t data() const { return offset + 8; }
    bool is(const char* tag) const;
};

struct Fault {
    std::size_t offset = 0;
    std::string message;  // one line, naming the chunk and byte offset
};

struct Form {
    bool recognised = false;  // FORM of type "PBM ", chunks walked
    std::size_t end = 0;      // offset just past the FORM (clamped to the file)
    std::vector<Chunk> chunks;
    std::vector<Fault> faults;
    const Chunk* find(const char* tag) const;
};

// Walks the chunk structure; faults report what is not well-formed IFF.
Form walk(ByteView file);

// Empty if no pixel uses one of the panel's entries; otherwise one line
// naming the first such pixel (in rows of kWidth), its colour and how many
// pixels there are.
std::string panel_colour_fault(ByteView pixels);

// Everything that would keep the intro from showing the file, one fault per
// cause: a file whose chunk structure is broken reports only that (what is
// read after it would only follow from it); empty if it can be shown.
std::vector<Fault> check(ByteView file);

// What of a file that check passes the intro is given to store: its FORM
// with the chunks of the intro's own picture form (BMHD, CMAP, DPPS, CRNG,
// TINY, BODY) in their order. The rest, annotations (ANNO, AUTH, ...),
// chunks of other programs and bytes after the FORM, the intro never reads:
// they would only take room from the pages. A file made of those chunks
// alone, and one check refuses, is returned as it is. `dropped`, when
// given, gets how many bytes were left out.
Bytes stored_form(ByteView file, std::size_t* dropped = nullptr);

struct ReadResult {
    bool ok = false;
    std::string error;  // one line when !ok
    Picture picture;
};

// Reads any well-formed 8-plane PBM (ByteRun1 or unpacked BODY, odd widths
// padded to even) by its chunk structure, for conversion back to PNG. Every
// file the check passes reads as the intro shows it.
ReadResult read(ByteView file);

}  // namespace iff
