/*
 * Reads and writes IFF "PBM " pictures held wholly in memory. Reading starts at walk, which turns
 * the file into a list of chunks with offsets and collects faults; check and read both build on
 * that list, one reporting what the intro could not show, the other producing a Picture. Writing
 * goes through build, which packs the pixels row by row and wraps them in chunks. stored_form uses
 * both readers to prove that a trimmed copy still shows the same picture. Problems come back as
 * messages or empty results, and all multi-byte numbers are big-endian.
 */
#include "lib/iff/iff.h"

#include <algorithm>
#include <cstring>

namespace iff {

namespace {

// High byte first: the bytes 01 40 give 320. Does not test the range itself, so callers establish
// that at + 1 lies inside the view, as the BMHD readers do by testing avail first.
std::uint16_t get_u16(ByteView b, std::size_t at) {
    return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

// The first three bytes are widened before shifting, since a byte of 0x80 or more shifted left by
// 24 would not fit a signed int. walk calls this only once it knows the four bytes are present.
std::uint32_t get_u32(ByteView b, std::size_t at) {
    return (static_cast<std::uint32_t>(b[at]) << 24) |
           (static_cast<std::uint32_t>(b[at + 1]) << 16) |
           (static_cast<std::uint32_t>(b[at + 2]) << 8) | b[at + 3];
}

void put_u16(Bytes& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void put_u32(Bytes& out, std::uint32_t v) {
    put_u16(out, v >> 16);
    put_u16(out, v & 0xFFFFu);
}

void put_tag(Bytes& out, const char* tag) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(tag[i]));
}

// The length field holds the data size without the pad byte, which is how walk reads it back: 5
// data bytes give a length of 5 but take 8 + 5 + 1 = 14 bytes. The pad keeps the next tag on an
// even offset.
void put_chunk(Bytes& out, const char* tag, const Bytes& data) {
    put_tag(out, tag);
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() % 2 != 0) out.push_back(0);
}

// A tag as text for messages: printable ASCII as it is, anything else as \xNN.
std::string show_tag(const std::uint8_t* p) {
    static const char hex[] = "0123456789ABCDEF";
    std::string s = "\"";
    for (int i = 0; i < 4; ++i) {
        const unsigned c = p[i];
        // The quote and the backslash are escaped too, so a tag holding them cannot be mistaken
        // for the end of the quoted text or for an escape. A zero byte comes out as \x00.
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            s += static_cast<char>(c);
        } else {
            s += "\\x";
            s += hex[c >> 4];
            s += hex[c & 15];
        }
    }
    return s + "\"";
}

// Copies the id into unsigned bytes so that the other overload sees values of 0 to 255 even where
// char is signed.
std::string show_tag(const std::array<char, 4>& id) {
    std::uint8_t b[4];
    std::memcpy(b, id.data(), 4);
    return show_tag(b);
}

// Four characters from space to "~", the first not a space, as IFF's
// chunk ids are.
bool is_chunk_id(const std::array<char, 4>& id) {
    for (const char ch : id) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c > 0x7E) return false;
    }
    // Tested last and only for the first character: a trailing space is legitimate, as in "PBM ".
    return id[0] != ' ';
}

std::string at(std::size_t offset) {
    return "offset " + std::to_string(offset);
}

// Names a chunk by tag and file offset, as in "BODY at offset 900". A length of 6 is the two
// quotes plus four unescaped characters; a tag with an escape or a space keeps its quotes so that
// its exact bytes stay visible.
std::string chunk_name(const Chunk& c) {
    std::string n = show_tag(c.id);
    // Plain tags read better without quotes: BMHD, CMAP, BODY.
    if (n.size() == 6 && n.find('\\') == std::string::npos && n.find(' ') == std::string::npos)
        n = n.substr(1, 4);
    return n + " at " + at(c.offset);
}

void add(std::vector<Fault>& faults, std::size_t offset, std::string message) {
    faults.push_back(Fault{offset, std::move(message)});
}

// 64 MiB, a bound on the stored rows including their padding. read_storage applies it before
// read_body unpacks or copies anything, so a header's claimed size cannot ask for more memory than
// this.
constexpr std::size_t kMaxStored = std::size_t{64} << 20;

// The bitmap header: the fields read here by byte offset, and its size.
namespace bmhd {
// Offsets count from the chunk's data, not from its tag. Width and height are two bytes each,
// planes and compression one byte each; callers compare avail with the full size of 20 before
// using any of them.
constexpr std::size_t width = 0;
constexpr std::size_t height = 2;
constexpr std::size_t planes = 8;
constexpr std::size_t compression = 10;
constexpr std::size_t size = 20;
}  // namespace bmhd

// The BMHD of the intro's picture: one byte a pixel (8 planes), ByteRun1.
constexpr std::uint8_t kPlanes = 8;
constexpr std::uint8_t kByteRun1 = 1;

std::string short_bmhd(const Chunk& c) {
    return chunk_name(c) + ": holds " + std::to_string(c.avail) + " bytes, fewer than the " +
           std::to_string(bmhd::size) + " of a bitmap header";
}

// The intro's chunk search: the first place the four bytes occur at all.
std::size_t first_occurrence(ByteView file, const char* tag) {
    if (file.size() < 4) return file.size();
    for (std::size_t i = 0; i + 4 <= file.size(); ++i)
        if (std::memcmp(file.data() + i, tag, 4) == 0) return i;
    return file.size();
}

}  // namespace

// --- ByteRun1 ----------------------------------------------------------------

void pack_row(ByteView row, Bytes& out) {
    auto flush_literal = [&](std::size_t from, std::size_t to) {
        // Splits a long stretch into units of at most 128 bytes, since the control byte is the
        // count less one and must stay below 128. 200 literal bytes become units of 128 and 72.
        // Nothing is written when from equals to, as between two adjacent runs.
        while (from < to) {
            const std::size_t k = std::min<std::size_t>(128, to - from);
            out.push_back(static_cast<std::uint8_t>(k - 1));
            out.insert(out.end(), row.begin() + static_cast<std::ptrdiff_t>(from),
                       row.begin() + static_cast<std::ptrdiff_t>(from + k));
            from += k;
        }
    };
    std::size_t literal_from = 0;
    std::size_t i = 0;
    while (i < row.size()) {
        std::size_t run = 1;
        while (i + run < row.size() && run < 128 && row[i + run] == row[i])
            ++run;
        // The pending literals must go out before the run to keep the pixel order. A run of two
        // saves nothing over literals, so it stays in the pending stretch. With run between 3 and
        // 128 the control byte is 254 down to 129, so the no-op value 128 is not written. A run of
        // 130 becomes one unit of 128 and two literal bytes.
        if (run >= 3) {
            flush_literal(literal_from, i);
            out.push_back(static_cast<std::uint8_t>(257 - run));
            out.push_back(row[i]);
            i += run;
            literal_from = i;
        } else {
            i += run;
        }
    }
    // Whatever follows the last run is still pending here; without this the end of the row would
    // be lost.
    flush_literal(literal_from, row.size());
}

// The view must hold at least width * height bytes, as each row is cut out with subspan, which
// does not check. Rows are packed separately, so equal bytes at the end of one row and the start
// of the next are not joined.
Bytes pack_rows(ByteView pixels, int width, int height) {
    Bytes out;
    const std::size_t w = static_cast<std::size_t>(width);
    for (int y = 0; y < height; ++y)
        pack_row(pixels.subspan(w * static_cast<std::size_t>(y), w), out);
    return out;
}

// A control byte below 128 announces n + 1 literal bytes, one above 128 announces 257 - n copies
// of the next byte: 254 gives three copies, 129 gives 128. The size is tested only after a whole
// unit, so a caller wanting an exact size must compare out.size() with limit itself, even when
// complete is true.
Unpacked unpack(ByteView in, std::size_t limit) {
    Unpacked r;
    std::size_t pos = 0;
    do {
        if (pos >= in.size()) {
            r.consumed = pos;
            return r;
        }
        // Recorded before the control byte is consumed, so that check can point at the very unit
        // that overshoots the picture.
        r.last_unit = pos;
        const unsigned n = in[pos++];
        if (n < 128) {
            const std::size_t k = n + 1;
            // Subtracting from the size avoids any overflow in pos + k. A cut-off literal unit is
            // dropped whole: its remaining bytes count as consumed but add nothing to out.
            if (in.size() - pos < k) {
                r.consumed = in.size();
                return r;
            }
            r.out.insert(r.out.end(), in.begin() + static_cast<std::ptrdiff_t>(pos),
                         in.begin() + static_cast<std::ptrdiff_t>(pos + k));
            pos += k;
        } else if (n > 128) {
            if (pos >= in.size()) {
                r.consumed = pos;
                return r;
            }
            r.out.insert(r.out.end(), 257 - n, in[pos++]);
        }
    } while (r.out.size() < limit);
    r.complete = true;
    r.consumed = pos;
    return r;
}

// --- Writing -----------------------------------------------------------------

Bytes thumbnail(const Picture& picture) {
    Bytes thumb(static_cast<std::size_t>(kThumbWidth) * kThumbHeight);
    // Counts of the entries one block holds, back to zero after each block:
    // a reduction packs a picture once a step, and clearing all 256 counts a
    // block took most of the time.
    std::array<int, 256> count{};
    std::array<std::uint8_t, 16> block;
    for (int ty = 0; ty < kThumbHeight; ++ty) {
        for (int tx = 0; tx < kThumbWidth; ++tx) {
            std::size_t n = 0;
            for (int y = 4 * ty; y < 4 * ty + 4; ++y)
                for (int x = 4 * tx; x < 4 * tx + 4; ++x)
                    block[n++] = picture.pixels[static_cast<std::size_t>(y) * kWidth + x];
            for (const std::uint8_t c : block)
                ++count[c];
            // The most common entry, the lowest of equals.
            std::uint8_t best = block[0];
            // A block with eight pixels of entry 5 and eight of entry 3 yields 3, whichever comes
            // first, because an equal count wins only with a lower index.
            for (const std::uint8_t c : block)
                if (count[c] > count[best] || (count[c] == count[best] && c < best)) best = c;
            // Only entries seen in this block can be nonzero, so clearing those is enough.
            // Skipping it would let earlier blocks' counts sway later choices.
            for (const std::uint8_t c : block)
                count[c] = 0;
            thumb[static_cast<std::size_t>(ty) * kThumbWidth + tx] = best;
        }
    }
    return thumb;
}

namespace {

// The fields add up to the 20 bytes of bmhd::size, and their order puts planes at offset 8 and
// compression at offset 10, where check and read_storage look for them. Adding or moving a field
// here breaks those offsets.
Bytes bitmap_header() {
    Bytes bmhd;
    put_u16(bmhd, kWidth);
    put_u16(bmhd, kHeight);
    put_u16(bmhd, 0);           // x
    put_u16(bmhd, 0);           // y
    bmhd.push_back(kPlanes);    // one byte per pixel
    bmhd.push_back(0);          // masking: none
    bmhd.push_back(kByteRun1);  // compression
    bmhd.push_back(0);          // pad
    put_u16(bmhd, 0);           // transparent colour
    bmhd.push_back(5);          // aspect 5:6, the 320x200 screen's pixels
    bmhd.push_back(6);
    put_u16(bmhd, kWidth);  // page
    put_u16(bmhd, kHeight);
    return bmhd;
}

// The data is the thumbnail's width and height, two bytes each, followed by its rows in the same
// packing as the BODY.
Bytes tiny_chunk(const Picture& picture) {
    Bytes tiny;
    put_u16(tiny, kThumbWidth);
    put_u16(tiny, kThumbHeight);
    const Bytes packed_thumb = pack_rows(thumbnail(picture), kThumbWidth, kThumbHeight);
    tiny.insert(tiny.end(), packed_thumb.begin(), packed_thumb.end());
    return tiny;
}

}  // namespace

Bytes build(const Picture& picture) {
    if (picture.width != kWidth || picture.height != kHeight || picture.pixels.size() != kPixels)
        return {};

    const Bytes cmap(picture.cmap.begin(), picture.cmap.end());
    const Bytes dpps(110, 0);
    const Bytes crng(8, 0);  // pad, rate, flags (inactive), low, high

    Bytes file;
    put_tag(file, "FORM");
    // A placeholder: the length is known only once all chunks are written, and is filled in at the
    // end.
    put_u32(file, 0);
    put_tag(file, "PBM ");
    put_chunk(file, "BMHD", bitmap_header());
    put_chunk(file, "CMAP", cmap);
    put_chunk(file, "DPPS", dpps);
    for (int i = 0; i < 16; ++i)
        put_chunk(file, "CRNG", crng);
    put_chunk(file, "TINY", tiny_chunk(picture));
    put_chunk(file, "BODY", pack_rows(picture.pixels, kWidth, kHeight));
    // The FORM length leaves out its own tag and length field, hence the 8. The loop writes it
    // over the placeholder at offsets 4 to 7, high byte first, with shifts of 24, 16, 8 and 0.
    const std::uint32_t form_length = static_cast<std::uint32_t>(file.size() - 8);
    for (int i = 0; i < 4; ++i)
        file[4 + i] = static_cast<std::uint8_t>(form_length >> (24 - 8 * i));
    return file;
}

// --- Reading -----------------------------------------------------------------

bool Chunk::is(const char* tag) const {
    return std::memcmp(id.data(), tag, 4) == 0;
}

// Returns the first chunk of that tag in file order, or null. The pointer leads into this Form's
// vector, so it is valid only while the Form lives and its chunks are not changed.
const Chunk* Form::find(const char* tag) const {
    for (const Chunk& c : chunks)
        if (c.is(tag)) return &c;
    return nullptr;
}

// Each step tests the bytes it needs before reading them, and an early return leaves recognised
// false with no chunks. Faults found later keep the chunks gathered so far, so callers must look
// at faults before relying on the list.
Form walk(ByteView file) {
    Form form;
    if (file.size() < 12) {
        add(form.faults, 0,
            "FORM at offset 0: the file is " + std::to_string(file.size()) +
                " bytes, too short for an IFF header (12)");
        return form;
    }
    if (std::memcmp(file.data(), "FORM", 4) != 0) {
        add(form.faults, 0,
            "FORM at offset 0: not an IFF file: it starts with " + show_tag(file.data()) +
                ", not \"FORM\"");
        return form;
    }
    if (std::memcmp(file.data() + 8, "PBM ", 4) != 0) {
        add(form.faults, 8,
            "FORM at offset 0: form type " + show_tag(file.data() + 8) +
                " at offset 8 is not \"PBM \"");
        return form;
    }
    const std::uint64_t declared = get_u32(file, 4);
    // Computed in 64 bits because a declared length close to 4 GiB plus 8 would wrap around in 32
    // bits and look small.
    const std::uint64_t wanted = declared + 8;
    if (declared < 4) {
        add(form.faults, 4,
            "FORM at offset 0: length " + std::to_string(declared) +
                " at offset 4 is too small to hold its type");
        return form;
    }
    // A cut-off FORM is still walked, up to the file's end. This fault is added before those of
    // the chunks, so check and read, which take the first fault, report the cause.
    if (wanted > file.size()) {
        add(form.faults, 4,
            "FORM at offset 0: length " + std::to_string(declared) + " needs " +
                std::to_string(wanted) + " bytes but the file has " + std::to_string(file.size()) +
                " (truncated)");
    }
    form.recognised = true;
    form.end = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, file.size()));

    std::size_t pos = 12;
    while (pos < form.end) {
        // Guarantees a whole chunk header, so the tag and length can be read and the subtraction
        // that yields room below cannot go under zero.
        if (form.end - pos < 8) {
            add(form.faults, pos,
                "chunk header at " + at(pos) + " is truncated: only " +
                    std::to_string(form.end - pos) + " bytes left in the FORM");
            break;
        }
        Chunk c;
        std::memcpy(c.id.data(), file.data() + pos, 4);
        c.offset = pos;
        c.length = get_u32(file, pos + 4);
        // After a chunk declared empty, bytes that are no chunk id are most
        // likely that chunk's own data: the fault is its length.
        if (!form.chunks.empty() && form.chunks.back().length == 0 && !is_chunk_id(c.id)) {
            const Chunk& empty = form.chunks.back();
            add(form.faults, empty.offset + 4,
                chunk_name(empty) + ": length 0 at " + at(empty.offset + 4) +
                    ", yet what follows at " + at(pos) + " is no chunk (" + show_tag(c.id) +
                    " is not a chunk id)");
            break;
        }
        // Comparing the length with the room left, rather than adding it to an offset, keeps huge
        // lengths from wrapping. The cut-off chunk is still listed, with avail reduced to what is
        // there, and the walk stops because the next header cannot be located.
        const std::size_t room = form.end - c.data();
        if (c.length > room) {
            c.avail = room;
            form.chunks.push_back(c);
            add(form.faults, pos,
                chunk_name(c) + ": length " + std::to_string(c.length) +
                    " runs past the end of the FORM at " + at(form.end) + " (truncated)");
            break;
        }
        c.avail = c.length;
        form.chunks.push_back(c);
        // The pad byte after an odd-length chunk may be missing at the very end.
        pos = c.data() + c.length + (c.length & 1u);
    }
    return form;
}

std::string panel_colour_fault(ByteView pixels) {
    std::size_t first = pixels.size(), count = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (pixels[i] < kPanelFirstColour || pixels[i] > kPanelLastColour) continue;
        // The count is zero only at the first match, so first keeps that position while the scan
        // goes on to count the others.
        if (count++ == 0) first = i;
    }
    if (count == 0) return {};
    // Turns the index back into coordinates: with rows of 320, index 650 is pixel 10,2.
    const std::size_t x = first % kWidth, y = first / kWidth;
    return "pixel " + std::to_string(x) + "," + std::to_string(y) + " has colour " +
           std::to_string(pixels[first]) + ", one of the text panel's " +
           std::to_string(kPanelFirstColour) + "-" + std::to_string(kPanelLastColour) + " (" +
           std::to_string(count) + (count == 1 ? " pixel uses them)" : " pixels use them)");
}

// Once the structure holds, each needed chunk is tested on its own, so one call can report several
// independent faults. A missing chunk is reported in the first loop and then skipped by the later
// tests. CMAP, DPPS and the rest differ here: only BMHD, CMAP and BODY are required.
std::vector<Fault> check(ByteView file) {
    Form form = walk(file);
    // A broken structure is one cause: the truncated chunks and short BODY
    // after a cut-off FORM only follow from it.
    if (!form.faults.empty()) return {form.faults.front()};
    std::vector<Fault> faults;

    // The intro finds each chunk it reads by the first occurrence of its tag
    // anywhere in the file, so an earlier stray copy would be taken instead.
    const char* const needed[] = {"BMHD", "CMAP", "BODY"};
    for (const char* tag : needed) {
        const Chunk* c = form.find(tag);
        if (c == nullptr) {
            add(faults, form.end,
                std::string(tag) + ": no such chunk in the FORM (which ends at " + at(form.end) +
                    ")");
            continue;
        }
        const std::size_t first = first_occurrence(file, tag);
        // The search always finds something here, at the latest the chunk's own tag, so only a
        // smaller offset means a stray copy. An occurrence in no listed chunk's header or data
        // keeps the default name.
        if (first < c->offset) {
            std::string where = "the FORM header";
            for (const Chunk& other : form.chunks)
                if (first >= other.offset && first < other.data() + other.avail)
                    where = chunk_name(other);
            add(faults, first,
                chunk_name(*c) + ": the bytes \"" + tag + "\" occur earlier, at " + at(first) +
                    " inside " + where + ", where the intro's tag search would stop");
        }
    }

    if (const Chunk* c = form.find("BMHD")) {
        const std::size_t d = c->data();
        if (c->avail < bmhd::size) {
            add(faults, c->offset, short_bmhd(*c));
        } else {
            const unsigned w = get_u16(file, d + bmhd::width), h = get_u16(file, d + bmhd::height);
            if (w != kWidth || h != kHeight)
                add(faults, d,
                    chunk_name(*c) + ": size " + std::to_string(w) + "x" + std::to_string(h) +
                        " at " + at(d) + "; the intro shows only " + std::to_string(kWidth) + "x" +
                        std::to_string(kHeight));
            const std::size_t planes = d + bmhd::planes, compression = d + bmhd::compression;
            if (file[planes] != kPlanes)
                add(faults, planes,
                    chunk_name(*c) + ": " + std::to_string(file[planes]) + " planes at " +
                        at(planes) + "; the intro needs " + std::to_string(kPlanes) +
                        " (one byte per pixel)");
            if (file[compression] != kByteRun1)
                add(faults, compression,
                    chunk_name(*c) + ": compression " + std::to_string(file[compression]) + " at " +
                        at(compression) + "; the intro reads only " + std::to_string(kByteRun1) +
                        " (ByteRun1)");
        }
    }

    if (const Chunk* c = form.find("CMAP")) {
        if (c->avail < kCmapBytes)
            add(faults, c->offset,
                chunk_name(*c) + ": holds " + std::to_string(c->avail) +
                    " bytes; the intro loads " + std::to_string(kCmapBytes) + " (" +
                    std::to_string(palette_entries) + " colours)");
    }

    if (const Chunk* c = form.find("BODY")) {
        // Unpacked as ByteRun1 whatever the BMHD says, since a different compression is already
        // its own fault above. The stream is taken as continuous, so a unit that crosses a row is
        // accepted.
        const Unpacked u = unpack(file.subspan(c->data(), c->avail), kPixels);
        if (!u.complete) {
            add(faults, c->data() + u.consumed,
                chunk_name(*c) + ": data ends at " + at(c->data() + u.consumed) + " after " +
                    std::to_string(u.out.size()) + " of " + std::to_string(kPixels) + " pixels");
        } else if (u.out.size() != kPixels) {
            add(faults, c->data() + u.last_unit,
                chunk_name(*c) + ": the unit at " + at(c->data() + u.last_unit) +
                    " runs past pixel " + std::to_string(kPixels) + ", to " +
                    std::to_string(u.out.size()));
        } else if (std::string colour = panel_colour_fault(u.out); !colour.empty()) {
            add(faults, c->data(), chunk_name(*c) + ": " + colour);
        }
    }
    return faults;
}

namespace {

// A picture's size and storage, as its BMHD gives them.
struct Storage {
    int width = 0, height = 0;
    unsigned compression = 0;
    std::size_t row = 0;     // stored bytes a row: the width padded to even
    std::size_t stored = 0;  // stored bytes in all
};

// Returns an empty string once out is filled. On the size limit out is already filled too, so
// callers must go by the message and not by the contents of out.
std::string read_storage(ByteView file, const Chunk& bmhd_chunk, Storage& out) {
    if (bmhd_chunk.avail < bmhd::size) return short_bmhd(bmhd_chunk);
    const std::size_t d = bmhd_chunk.data();
    const int w = get_u16(file, d + bmhd::width), h = get_u16(file, d + bmhd::height);
    // The masking field is ignored, as the intro ignores it: the BODY is read
    // as pixels alone.
    const unsigned planes = file[d + bmhd::planes], compression = file[d + bmhd::compression];
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    if (w == 0 || h == 0) return chunk_name(bmhd_chunk) + ": empty picture (" + size + ")";
    if (planes != kPlanes)
        return chunk_name(bmhd_chunk) + ": " + std::to_string(planes) + " planes; only " +
               std::to_string(kPlanes) + " (one byte per pixel) is read";
    // Accepts 0, unpacked, as well as 1, ByteRun1; check is narrower and accepts only 1.
    if (compression > kByteRun1)
        return chunk_name(bmhd_chunk) + ": unknown compression " + std::to_string(compression);
    // Rows are stored padded to an even number of bytes. Both factors are at
    // most 65,535, so the product fits easily in 64 bits.
    out.width = w;
    out.height = h;
    out.compression = compression;
    // A width of 321 is stored as 322 bytes a row; read drops the extra byte again when it copies
    // the rows out.
    out.row = static_cast<std::size_t>(w) + (w & 1);
    out.stored = out.row * static_cast<std::size_t>(h);
    if (out.stored > kMaxStored)
        return chunk_name(bmhd_chunk) + ": " + size +
               " is larger than this reader takes (64 MiB of pixels)";
    return {};
}

// The BODY's stored bytes, unpacked if packed.
std::string read_body(ByteView file, const Chunk& body, const Storage& storage, Bytes& out) {
    const ByteView data = file.subspan(body.data(), body.avail);
    const std::string size = std::to_string(storage.width) + "x" + std::to_string(storage.height);
    if (storage.compression == kByteRun1) {
        // Each input byte yields at most 128 pixels: a short body cannot
        // claim a huge picture without running out first.
        if (storage.stored / 128 > data.size())
            return chunk_name(body) + ": " + std::to_string(data.size()) + " bytes cannot hold a " +
                   size + " picture";
        Unpacked u = unpack(data, storage.stored);
        if (!u.complete)
            return chunk_name(body) + ": data ends at " + at(body.data() + u.consumed) + " after " +
                   std::to_string(u.out.size()) + " of " + std::to_string(storage.stored) +
                   " bytes";
        out = std::move(u.out);
        return {};
    }
    if (data.size() < storage.stored)
        return chunk_name(body) + ": holds " + std::to_string(data.size()) + " of the " +
               std::to_string(storage.stored) + " bytes of an unpacked picture";
    // Bytes beyond the expected size are ignored here, while an unpacked ByteRun1 body may exceed
    // it by its last unit. Either way out holds at least storage.stored bytes, which read depends
    // on.
    out.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(storage.stored));
    return {};
}

}  // namespace

Bytes stored_form(ByteView file, std::size_t* dropped) {
    const Bytes as_is(file.begin(), file.end());
    if (dropped != nullptr) *dropped = 0;
    // Only a file that passes is trimmed. That also means walk finds no faults below, so each
    // chunk's declared length lies wholly inside the file and can be copied without consulting
    // avail.
    if (!check(file).empty()) return as_is;
    const Form form = walk(file);
    static const char* const kept[] = {"BMHD", "CMAP", "DPPS", "CRNG", "TINY", "BODY"};
    // Starts with the 12 header bytes; the length among them is still the old one until it is
    // overwritten below.
    Bytes out(file.begin(), file.begin() + 12);
    for (const Chunk& c : form.chunks) {
        if (std::none_of(std::begin(kept), std::end(kept), [&](const char* t) { return c.is(t); }))
            continue;
        const std::size_t end = c.data() + c.length;
        out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(c.offset),
                   file.begin() + static_cast<std::ptrdiff_t>(end));
        // Keeps the pad byte the file has, or supplies a zero where the file ends without one, so
        // that the next chunk starts where walk will look for it.
        if (c.length % 2 != 0) out.push_back(end < file.size() ? file[end] : 0);
    }
    // Nothing was gained, or a supplied pad even made it longer, so the original is kept and
    // dropped stays 0.
    if (out.size() >= file.size()) return as_is;
    const std::uint32_t length = static_cast<std::uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i)
        out[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    // The chunks brought together must show as they did: a tag the intro
    // searches for could now occur across two of them.
    if (!check(out).empty() || !(read(out).picture == read(file).picture)) return as_is;
    if (dropped != nullptr) *dropped = file.size() - out.size();
    return out;
}

ReadResult read(ByteView file) {
    ReadResult r;
    const Form form = walk(file);
    if (!form.faults.empty()) {
        r.error = form.faults.front().message;
        return r;
    }
    const Chunk* bmhd_chunk = form.find("BMHD");
    const Chunk* cmap = form.find("CMAP");
    const Chunk* body = form.find("BODY");
    if (bmhd_chunk == nullptr || body == nullptr) {
        r.error =
            std::string(bmhd_chunk == nullptr ? "BMHD" : "BODY") + ": no such chunk in the FORM";
        return r;
    }
    Storage storage;
    Bytes plain;
    // The storage must be known before the body can be read. Either failure returns with its
    // message in r.error, ok false and the picture still empty.
    if (r.error = read_storage(file, *bmhd_chunk, storage); !r.error.empty()) return r;
    if (r.error = read_body(file, *body, storage, plain); !r.error.empty()) return r;

    const int w = storage.width, h = storage.height;
    r.picture.width = w;
    r.picture.height = h;
    if (cmap != nullptr) {
        // Takes whole colours only, and no more than the map holds: 100 bytes give 33 colours from
        // 99 bytes. Entries not supplied stay zero, thus black, as does the whole map when there
        // is no CMAP, which is no error here.
        const std::size_t n = std::min(cmap->avail, kCmapBytes) / 3 * 3;
        std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(cmap->data()), n,
                    r.picture.cmap.begin());
    }
    r.picture.pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    // Source rows are storage.row bytes apart and target rows w bytes apart, so copying w bytes
    // from each leaves out the pad byte of odd widths. One single copy of the whole body would
    // shift every row after the first.
    for (int y = 0; y < h; ++y)
        std::copy_n(
            plain.begin() + static_cast<std::ptrdiff_t>(storage.row * static_cast<std::size_t>(y)),
            w,
            r.picture.pixels.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(w) *
                                                                   static_cast<std::size_t>(y)));
    r.ok = true;
    return r;
}

}  // namespace iff
