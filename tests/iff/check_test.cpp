// The check: which files the intro can show, and one message per fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "lib/iff/iff.h"
#include "tests/iff/iff_test_util.h"

namespace {

using iff::Bytes;

// The data are held without header or pad byte; assemble() adds both, so a case can resize them
// freely.
struct TestChunk {
    std::string id;
    Bytes data;
};

// Where assemble() put things, worked out independently of the walker.
struct Layout {
    // A case that needs a chunk which is not there gets an exception from at(), not a wrong
    // offset.
    std::map<std::string, std::size_t> at;  // first chunk of each id
    std::size_t size = 0;
    std::size_t at_of(const std::string& id) const { return at.at(id); }
};

void put32(Bytes& b, std::size_t v) {
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<std::uint8_t>(v >> s));
}

// Writes the FORM length as zero and patches it once the size is known. Nothing is validated, so a
// case can produce chunks of wrong size or order whose lengths still add up. The layout should
// come in empty, since emplace keeps an offset already stored for an id.
Bytes assemble(const std::vector<TestChunk>& chunks, Layout& layout) {
    Bytes f = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'P', 'B', 'M', ' '};
    for (const TestChunk& c : chunks) {
        layout.at.emplace(c.id, f.size());
        f.insert(f.end(), c.id.begin(), c.id.end());
        put32(f, c.data.size());
        f.insert(f.end(), c.data.begin(), c.data.end());
        // The pad byte keeps the next chunk on an even offset. It counts in the FORM length but
        // not in the chunk's own.
        if (c.data.size() % 2 != 0) f.push_back(0);
    }
    Bytes len;
    // The FORM length leaves out the eight bytes of "FORM" and the length itself.
    put32(len, f.size() - 8);
    std::copy(len.begin(), len.end(), f.begin() + 4);
    layout.size = f.size();
    return f;
}

// The fixture: a small picture whose last row is a single colour, so that
// its BODY ends in the units 81h c, 81h c, C1h c (128 + 128 + 64 pixels).
iff::Picture fixture_picture() {
    // Colours stay within 0-15, clear of the panel's 56-63, so the untouched picture passes. The
    // grey palette makes the colour map begin 0 0 0 1, bytes that the case with a zero-length CMAP
    // expects to see quoted.
    iff::Picture p;
    p.width = iff::kWidth;
    p.height = iff::kHeight;
    for (int i = 0; i < 256; ++i)
        p.cmap[3 * i] = p.cmap[3 * i + 1] = p.cmap[3 * i + 2] = static_cast<std::uint8_t>(i);
    p.pixels.resize(iff::kPixels);
    for (int y = 0; y < iff::kHeight; ++y)
        for (int x = 0; x < iff::kWidth; ++x)
            p.pixels[static_cast<std::size_t>(y) * iff::kWidth + x] =
                static_cast<std::uint8_t>(y == iff::kHeight - 1 ? 9 : (x / 5 + y) % 16);
    return p;
}

// Splits a built file into its chunks with its own small parser instead of iff::walk, so that a
// mistake in the walker cannot hide itself. It trusts the lengths it reads, which holds only for
// what build() writes.
std::vector<TestChunk> fixture_chunks() {
    const Bytes file = iff::build(fixture_picture());
    std::vector<TestChunk> chunks;
    for (std::size_t pos = 12; pos < file.size();) {
        const std::size_t len = (std::size_t{file[pos + 4]} << 24) |
                                (std::size_t{file[pos + 5]} << 16) |
                                (std::size_t{file[pos + 6]} << 8) | file[pos + 7];
        chunks.push_back({std::string(file.begin() + pos, file.begin() + pos + 4),
                          Bytes(file.begin() + pos + 8, file.begin() + pos + 8 + len)});
        // An odd length is followed by a pad byte that the length leaves out, hence the extra len
        // % 2.
        pos += 8 + len + len % 2;
    }
    return chunks;
}

// The reference points into the vector: inserting or removing chunks makes it invalid. A missing
// id throws, so a case cannot silently edit nothing.
TestChunk& chunk(std::vector<TestChunk>& chunks, const std::string& id) {
    for (TestChunk& c : chunks)
        if (c.id == id) return c;
    throw std::runtime_error("fixture has no " + id);
}

void remove_chunk(std::vector<TestChunk>& chunks, const std::string& id) {
    std::erase_if(chunks, [&](const TestChunk& c) { return c.id == id; });
}

// Overwrites a length in place and moves nothing, so the offsets in the layout stay true.
void set32(Bytes& f, std::size_t at, std::size_t v) {
    for (int i = 0; i < 4; ++i)
        f[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

std::size_t get32(const Bytes& f, std::size_t at) {
    return (std::size_t{f[at]} << 24) | (std::size_t{f[at + 1]} << 16) |
           (std::size_t{f[at + 2]} << 8) | f[at + 3];
}

std::string n(std::size_t v) {
    return std::to_string(v);
}

// A case breaks the file at one of two stages. Edits to chunks come before assembly, so lengths
// and offsets follow them; edits to bytes come after, so the lengths may lie. The expected lines
// are worked out from the layout, which describes the file before the byte edits, and from the
// file after them. A null edit is skipped.
struct CheckCase {
    const char* name;
    std::function<void(std::vector<TestChunk>&)> edit_chunks;  // before assembly
    std::function<void(Bytes&, const Layout&)> edit_bytes;     // after assembly
    std::function<std::vector<std::string>(const Layout&, const Bytes&)> expected;
};

std::vector<std::string> none(const Layout&, const Bytes&) {
    return {};
}

class CheckTable : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckTable, ReportsEachFaultOnce) {
    const CheckCase& c = GetParam();
    std::vector<TestChunk> chunks = fixture_chunks();
    if (c.edit_chunks) c.edit_chunks(chunks);
    Layout layout;
    Bytes file = assemble(chunks, layout);
    if (c.edit_bytes) c.edit_bytes(file, layout);
    std::vector<std::string> got;
    for (const iff::Fault& f : iff::check(file))
        got.push_back(f.message);
    // Compares the whole list, so an extra fault, a repeated one or a different order fails as
    // well as a missing one.
    EXPECT_EQ(got, c.expected(layout, file));
}

// Fixed offsets in these cases follow from the layout: the FORM header takes 12 bytes, BMHD starts
// at 12 with its data at 20, and CMAP starts at 40 with its data at 48. Later chunks are looked up
// in the layout.
const CheckCase kCases[] = {
    {"untouchedFixtureIsAccepted", nullptr, nullptr, none},
    {"notAnIffFile", nullptr, [](Bytes& f, const Layout&) { std::copy_n("RIFF", 4, f.begin()); },
     [](const Layout&, const Bytes&) -> std::vector<std::string> {
         return {"FORM at offset 0: not an IFF file: it starts with \"RIFF\", not \"FORM\""};
     }},
    {"notAPbmForm", nullptr, [](Bytes& f, const Layout&) { std::copy_n("ILBM", 4, f.begin() + 8); },
     [](const Layout&, const Bytes&) -> std::vector<std::string> {
         return {"FORM at offset 0: form type \"ILBM\" at offset 8 is not \"PBM \""};
     }},
    {"binaryFormTypeIsShownEscaped", nullptr,
     [](Bytes& f, const Layout&) { f[8] = 0; f[9] = '"'; },
     [](const Layout&, const Bytes&) -> std::vector<std::string> {
         // The quote is escaped like the zero byte, since it would otherwise end the quoted type
         // early.
         return {"FORM at offset 0: form type \"\\x00\\x22M \" at offset 8 is not \"PBM \""};
     }},
    {"tooShortForAHeader", nullptr, [](Bytes& f, const Layout&) { f.resize(8); },
     [](const Layout&, const Bytes&) -> std::vector<std::string> {
         return {"FORM at offset 0: the file is 8 bytes, too short for an IFF header (12)"};
     }},
    {"fileCutInsideDpps", nullptr,
     [](Bytes& f, const Layout& l) { f.resize(l.at_of("DPPS") + 50); },
     [](const Layout& l, const Bytes& f) -> std::vector<std::string> {
         // The layout still holds the size before the cut, which is what the unchanged FORM length
         // asks for.
         const std::size_t form = l.size - 8, cut = f.size();
         // One cause, one line: the cut-off DPPS and the missing BODY follow from it.
         return {"FORM at offset 0: length " + n(form) + " needs " + n(l.size) +
                 " bytes but the file has " + n(cut) + " (truncated)"};
     }},
    {"panelColoursInTheBody",
     [](auto& c) {
         // Three panel pixels in two rows: the message names the first in row order, 17,3, and
         // counts all three.
         iff::Picture p = fixture_picture();
         p.pixels[320 * 3 + 17] = 57;
         p.pixels[320 * 150] = 63;
         p.pixels[320 * 150 + 1] = 56;
         chunk(c, "BODY").data = iff::pack_rows(p.pixels, iff::kWidth, iff::kHeight);
     },
     nullptr,
     [](const Layout& l, const Bytes&) -> std::vector<std::string> {
         return {"BODY at offset " + n(l.at_of("BODY")) +
                 ": pixel 17,3 has colour 57, one of the text panel's 56-63 (3 pixels use them)"};
     }},
    {"coloursNextToThePanelsAreAccepted",
     [](auto& c) {
         // 55 and 64 are the nearest colours outside the range, so an off-by-one at either end
         // would show here.
         iff::Picture p = fixture_picture();
         p.pixels[0] = 55;
         p.pixels[1] = 64;
         chunk(c, "BODY").data = iff::pack_rows(p.pixels, iff::kWidth, iff::kHeight);
     },
     nullptr, none},
    // A chunk declared empty whose data follow all the same: the walker
    // blames its length, not the bytes after it taken for a chunk.
    {"zeroLengthChunkFollowedByItsData", nullptr,
     [](Bytes& f, const Layout& l) { set32(f, l.at_of("CMAP") + 4, 0); },
     [](const Layout& l, const Bytes&) -> std::vector<std::string> {
         // With length 0 the next header is looked for at CMAP + 8, where the palette's first
         // bytes 0 0 0 1 stand in place of an id.
         const std::size_t cmap = l.at_of("CMAP");
         return {"CMAP at offset " + n(cmap) + ": length 0 at offset " + n(cmap + 4) +
                 ", yet what follows at offset " + n(cmap + 8) +
                 " is no chunk (\"\\x00\\x00\\x00\\x01\" is not a chunk id)"};
     }},
    {"formLengthTooSmallForItsType", nullptr, [](Bytes& f, const Layout&) { set32(f, 4, 2); },
     [](const Layout&, const Bytes&) -> std::vector<std::string> {
         return {"FORM at offset 0: length 2 at offset 4 is too small to hold its type"};
     }},
    {"formLengthTwoBytesTooLong", nullptr,
     [](Bytes& f, const Layout& l) { set32(f, 4, l.size - 8 + 2); },
     [](const Layout& l, const Bytes&) -> std::vector<std::string> {
         // The length field says size - 8 + 2, that is size - 6, and the eight bytes before its
         // range bring the need to size + 2.
         return {"FORM at offset 0: length " + n(l.size - 6) + " needs " + n(l.size + 2) +
                 " bytes but the file has " + n(l.size) + " (truncated)"};
     }},
    {"bodyLengthPastTheForm", nullptr,
     [](Bytes& f, const Layout& l) {
         const std::size_t at = l.at_of("BODY") + 4;
         set32(f, at, get32(f, at) + 100);
     },
     [](const Layout& l, const Bytes& f) -> std::vector<std::string> {
         // Only the chunk's length is wrong. The FORM still ends with the file, so the fault
         // belongs to BODY.
         return {"BODY at offset " + n(l.at_of("BODY")) + ": length " +
                 n(get32(f, l.at_of("BODY") + 4)) + " runs past the end of the FORM at offset " +
                 n(l.size) + " (truncated)"};
     }},
    {"chunkHeaderCutShort", nullptr,
     [](Bytes& f, const Layout& l) {
         // An id without a length. The FORM length grows by the same four bytes, or they would
         // count as bytes after the FORM and be accepted.
         f.insert(f.end(), {'A', 'N', 'N', 'O'});
         set32(f, 4, l.size - 8 + 4);
     },
     [](const Layout& l, const Bytes&) -> std::vector<std::string> {
         return {"chunk header at offset " + n(l.size) +
                 " is truncated: only 4 bytes left in the FORM"};
     }},
    {"widthNot320", nullptr, [](Bytes& f, const Layout&) { f[21] = 0x41; },  // 0141h = 321
     [](const Layout&, const Bytes&) -> std::vector<std::string> {
         return {"BMHD at offset 12: size 321x200 at offset 20; the intro shows only 320x200"};
     }},
    {"heightNot200", nullptr, [](Bytes& f, const Layout&) { f[22] = 1; },  // 01C8h = 456
     [](const Layout&, const Bytes&) -> std::vector<std::string> {
         return {"BMHD at offset 12: size 320x456 at offset 20; the intro shows only 320x200"};
     }},
    {"fourPlanes", nullptr, [](Bytes& f, const Layout&) { f[28] = 4; },
     [](const Layout&, const Bytes&) -> std::vector<std::string> {
         return {"BMHD at offset 12: 4 planes at offset 28; the intro needs 8 (one byte per pixel)"};
     }},
    {"uncompressed", nullptr, [](Bytes& f, const Layout&) { f[30] = 0; },
     [](const Layout&, const Bytes&) -> std::vector<std::string> {
         return {"BMHD at offset 12: compression 0 at offset 30; the intro reads only 1 (ByteRun1)"};
     }},
    {"bmhdCutTo18Bytes", [](auto& c) { chunk(c, "BMHD").data.resize(18); }, nullptr,
     [](const Layout&, const Bytes&) -> std::vector<std::string> {
         return {"BMHD at offset 12: holds 18 bytes, fewer than the 20 of a bitmap header"};
     }},
    {"cmapOfOddLength765", [](auto& c) { chunk(c, "CMAP").data.resize(765); }, nullptr,
     [](const Layout&, const Bytes&) -> std::vector<std::string> {
         // 765 bytes are 255 colours, one short. The odd length also gets a pad byte from
         // assemble(), which must not be counted as data.
         return {"CMAP at offset 40: holds 765 bytes; the intro loads 768 (256 colours)"};
     }},
    {"noCmap", [](auto& c) { remove_chunk(c, "CMAP"); }, nullptr,
     [](const Layout& l, const Bytes&) -> std::vector<std::string> {
         return {"CMAP: no such chunk in the FORM (which ends at offset " + n(l.size) + ")"};
     }},
    {"bodyShortOfItsLastByte", [](auto& c) { chunk(c, "BODY").data.pop_back(); }, nullptr,
     [](const Layout& l, const Bytes& f) -> std::vector<std::string> {
         // The last unit, C1h 9, loses its data byte and so writes none of its 64 pixels: 64000 -
         // 64 = 63936.
         const std::size_t end = l.at_of("BODY") + 8 + get32(f, l.at_of("BODY") + 4);
         return {"BODY at offset " + n(l.at_of("BODY")) + ": data ends at offset " + n(end) +
                 " after 63936 of 64000 pixels"};
     }},
    {"bodyLastUnitOvershoots", [](auto& c) { chunk(c, "BODY").data.end()[-2] = 0xC0; }, nullptr,
     [](const Layout& l, const Bytes& f) -> std::vector<std::string> {
         // C0h writes 257 - 192 = 65 copies where 64 were left, hence 64001. The unit is the
         // chunk's last two bytes, so its control byte lies two before the end.
         const std::size_t last = l.at_of("BODY") + 8 + get32(f, l.at_of("BODY") + 4) - 2;
         return {"BODY at offset " + n(l.at_of("BODY")) + ": the unit at offset " + n(last) +
                 " runs past pixel 64000, to 64001"};
     }},
    {"strayBodyTagInTheColourMap",
     [](auto& c) { std::copy_n("BODY", 4, chunk(c, "CMAP").data.begin() + 30); }, nullptr,
     [](const Layout& l, const Bytes&) -> std::vector<std::string> {
         // 78 is CMAP's offset 40, plus 8 for its header, plus the 30 where the tag was put.
         return {"BODY at offset " + n(l.at_of("BODY")) +
                 ": the bytes \"BODY\" occur earlier, at offset 78 inside CMAP at offset 40, "
                 "where the intro's tag search would stop"};
     }},
    {"strayCmapTagInTheHeader",
     [](auto& c) { std::copy_n("CMAP", 4, chunk(c, "BMHD").data.begin() + 4); }, nullptr,
     [](const Layout&, const Bytes&) -> std::vector<std::string> {
         // Bytes 4 to 7 of the header are the picture's position, so overwriting them raises no
         // fault about size, planes or compression.
         return {"CMAP at offset 40: the bytes \"CMAP\" occur earlier, at offset 24 inside BMHD at "
                 "offset 12, where the intro's tag search would stop"};
     }},
    {"strayBodyTagInTheThumbnail",
     [](auto& c) { std::copy_n("BODY", 4, chunk(c, "TINY").data.begin() + 4); }, nullptr,
     [](const Layout& l, const Bytes&) -> std::vector<std::string> {
         // The tag goes in after the thumbnail's four size bytes: 8 for the header and 4 for the
         // size make tiny + 12.
         const std::size_t tiny = l.at_of("TINY");
         return {"BODY at offset " + n(l.at_of("BODY")) + ": the bytes \"BODY\" occur earlier, at offset " +
                 n(tiny + 12) + " inside TINY at offset " + n(tiny) +
                 ", where the intro's tag search would stop"};
     }},
    {"unknownChunkBeforeTheHeaderHoldingItsTag",
     [](auto& c) { c.insert(c.begin(), TestChunk{"ANNO", {'a', 'n', ' ', 'B', 'M', 'H', 'D'}}); },
     nullptr,
     [](const Layout& l, const Bytes&) -> std::vector<std::string> {
         // ANNO's data start at offset 20, and the three bytes before the tag put it at 23. Its
         // seven bytes are odd, so BMHD moves on by 16, pad byte included.
         return {"BMHD at offset " + n(l.at_of("BMHD")) +
                 ": the bytes \"BMHD\" occur earlier, at offset 23 inside ANNO at offset 12, where "
                 "the intro's tag search would stop"};
     }},
    {"bodyBeforeTheColourMapIsAccepted",
     [](auto& c) { std::rotate(c.begin() + 1, c.end() - 1, c.end()); },  // BODY is last
     nullptr, none},
    {"longerColourMapIsAccepted", [](auto& c) { chunk(c, "CMAP").data.resize(771, 0x10); },
     nullptr, none},
    {"noOpUnitsAndTrailingBodyBytesAreAccepted",
     [](auto& c) {
         Bytes& b = chunk(c, "BODY").data;
         // Each 80h is a whole unit that writes nothing, so the pixels after it still come to
         // 64000.
         b.insert(b.begin(), {0x80, 0x80});
         // Decoding has reached 64000 pixels before these bytes, so they are not taken for a unit
         // that runs too far.
         b.insert(b.end(), {0x00, 0x00, 0x00});
     },
     nullptr, none},
    {"bytesAfterTheFormAreAccepted", nullptr,
     [](Bytes& f, const Layout&) { f.insert(f.end(), {'B', 'O', 'D', 'Y', 1, 2}); }, none},
};

INSTANTIATE_TEST_SUITE_P(Files, CheckTable, ::testing::ValuesIn(kCases), iff_test::CaseName());

TEST(Check, EveryFaultIsOneLineNamingAnOffset) {
    // Several faults at once are all reported, in file order of the checks.
    std::vector<TestChunk> chunks = fixture_chunks();
    chunk(chunks, "CMAP").data.resize(300);
    Layout layout;
    // The short CMAP comes after BMHD, so the offsets 28 and 30 edited below are still those of
    // planes and compression.
    Bytes f = assemble(chunks, layout);
    f[28] = 24;
    f[30] = 2;
    const std::vector<iff::Fault> faults = iff::check(f);
    // An assertion, because the checks below index the list and would read past its end if faults
    // were missing.
    ASSERT_EQ(faults.size(), 3u);
    for (const iff::Fault& fault : faults) {
        EXPECT_EQ(fault.message.find('\n'), std::string::npos);
        EXPECT_NE(fault.message.find("at offset"), std::string::npos) << fault.message;
    }
    EXPECT_EQ(faults[0].offset, 28u);
    EXPECT_EQ(faults[1].offset, 30u);
    // The header faults give the offset of the wrong field; the colour map's gives that of its
    // chunk.
    EXPECT_EQ(faults[2].offset, 40u);
}

}  // namespace
