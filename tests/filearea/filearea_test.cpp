// lib/filearea directly: each ZIP entry's fields read back by a reader of
// the format's own (sizes, CRC, offsets, the local header against the
// central one, the data inflated again), for entries intro-make never
// writes (an empty one, one too large for one deflate block); the names
// the era's unzippers would change; and the FILE_ID.DIZ's edges.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "lib/filearea/filearea.h"
#include "resources/layout.h"

namespace {

using filearea::Bytes;

Bytes bytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

std::string text(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

std::uint32_t le(const Bytes& b, std::size_t at, int size) {
    std::uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = v << 8 | b.at(at + static_cast<std::size_t>(i));
    return v;
}

// One entry as the central directory and its local header describe it.
struct Read {
    std::string name;
    std::uint32_t crc = 0, packed = 0, size = 0, offset = 0;
    std::uint32_t version_made = 0, version_needed = 0, flags = 0, method = 0, time = 0;
    std::uint32_t external_attributes = 0;
    std::uint32_t extra = 0, comment = 0, disk = 0;
    Bytes data;  // inflated from what the local header leads to
};

Bytes inflate_raw(const Bytes& zip, std::size_t at, std::uint32_t packed, std::uint32_t size) {
    Bytes out(size + 1);  // never empty, so that zlib has somewhere to write
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
    z.next_in = const_cast<Bytef*>(zip.data() + at);
    z.avail_in = packed;
    z.next_out = out.data();
    z.avail_out = size;
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(z.total_out, size);
    EXPECT_EQ(z.total_in, packed) << "the entry's compressed size is not its deflate stream's";
    inflateEnd(&z);
    out.pop_back();
    return out;
}

// Reads `zip` from its end record, checking that each local header says
// what the central directory says of it and that the parts follow each
// other without a gap.
std::vector<Read> read_zip(const Bytes& zip) {
    std::vector<Read> entries;
    EXPECT_GE(zip.size(), 22u);
    if (zip.size() < 22) return entries;
    const std::size_t end = zip.size() - 22;  // no archive comment
    EXPECT_EQ(le(zip, end, 4), 0x06054b50u);
    const std::uint32_t count = le(zip, end + 10, 2);
    EXPECT_EQ(le(zip, end + 8, 2), count);
    const std::uint32_t directory_size = le(zip, end + 12, 4);
    const std::uint32_t directory = le(zip, end + 16, 4);
    EXPECT_EQ(le(zip, end + 20, 2), 0u);
    EXPECT_EQ(directory + directory_size, end) << "the central directory ends where the end starts";
    std::size_t at = directory;
    std::size_t next_local = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        Read r;
        EXPECT_EQ(le(zip, at, 4), 0x02014b50u);
        r.version_made = le(zip, at + 4, 2);
        r.version_needed = le(zip, at + 6, 2);
        r.flags = le(zip, at + 8, 2);
        r.method = le(zip, at + 10, 2);
        r.time = le(zip, at + 12, 4);
        r.crc = le(zip, at + 16, 4);
        r.packed = le(zip, at + 20, 4);
        r.size = le(zip, at + 24, 4);
        const std::uint32_t name_size = le(zip, at + 28, 2);
        r.extra = le(zip, at + 30, 2);
        r.comment = le(zip, at + 32, 2);
        r.disk = le(zip, at + 34, 2);
        r.external_attributes = le(zip, at + 38, 4);
        r.offset = le(zip, at + 42, 4);
        r.name.assign(zip.begin() + static_cast<std::ptrdiff_t>(at + 46),
                      zip.begin() + static_cast<std::ptrdiff_t>(at + 46 + name_size));
        at += 46 + name_size + r.extra + r.comment;

        // The local header: what an unzipper that reads the file from the
        // front (PKUNZIP does) finds before the data.
        const std::size_t local = r.offset;
        EXPECT_EQ(local, next_local) << r.name << ": a gap before its local header";
        EXPECT_EQ(le(zip, local, 4), 0x04034b50u);
        EXPECT_EQ(le(zip, local + 4, 2), r.version_needed) << r.name;
        EXPECT_EQ(le(zip, local + 6, 2), r.flags) << r.name;
        EXPECT_EQ(le(zip, local + 8, 2), r.method) << r.name;
        EXPECT_EQ(le(zip, local + 10, 4), r.time) << r.name;
        EXPECT_EQ(le(zip, local + 14, 4), r.crc) << r.name << ": the CRC not written back";
        EXPECT_EQ(le(zip, local + 18, 4), r.packed) << r.name << ": the size not written back";
        EXPECT_EQ(le(zip, local + 22, 4), r.size) << r.name;
        EXPECT_EQ(le(zip, local + 26, 2), name_size) << r.name;
        const std::uint32_t local_extra = le(zip, local + 28, 2);
        EXPECT_EQ(local_extra, 0u) << r.name;
        const std::size_t data = local + 30 + name_size + local_extra;
        r.data = inflate_raw(zip, data, r.packed, r.size);
        next_local = data + r.packed;
        entries.push_back(r);
    }
    EXPECT_EQ(next_local, directory) << "the central directory follows the last entry's data";
    EXPECT_EQ(at, end);
    return entries;
}

std::uint32_t crc_of(const Bytes& b) {
    return static_cast<std::uint32_t>(crc32(0L, b.data(), static_cast<uInt>(b.size())));
}

Bytes noise(std::size_t size) {
    std::mt19937 random(1994);
    Bytes b(size);
    for (auto& c : b)
        c = static_cast<std::uint8_t>(random());
    return b;
}

TEST(Zip, EachEntrysFieldsReadBackAsTheCentralDirectoryAndItsLocalHeaderSayThem) {
    // An empty entry (deflate's smallest stream), a text, and noise larger
    // than minizip's write buffer, so that the sizes are written back over a
    // header far behind the end.
    const std::vector<filearea::Entry> entries = {
        {"EMPTY.TXT", {}},
        {"FILE_ID.DIZ", bytes("THE NIGHT OWL BBS\r\nCALL US TONIGHT\r\n")},
        {"NOISE.BIN", noise(200000)},
        {"A", bytes(std::string(70000, 'A'))},
    };
    Bytes zip;
    ASSERT_EQ(filearea::write_zip(entries, zip), "");
    const std::vector<Read> back = read_zip(zip);
    ASSERT_EQ(back.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Read& r = back[i];
        SCOPED_TRACE(entries[i].name);
        EXPECT_EQ(r.name, entries[i].name);
        EXPECT_EQ(r.data, entries[i].data);
        EXPECT_EQ(r.crc, crc_of(entries[i].data));
        EXPECT_EQ(r.size, entries[i].data.size());
        EXPECT_EQ(r.version_made, 20u);    // MS-DOS (0 in the high byte), format 2.0
        EXPECT_EQ(r.version_needed, 20u);  // what PKUNZIP 2.04g reads
        EXPECT_EQ(r.flags & 1u << 3, 0u) << "a data descriptor the era's unzippers don't read";
        EXPECT_EQ(r.flags & ~6u, 0u);  // no flag but deflate's level
        EXPECT_EQ(r.method, 8u);       // deflated
        EXPECT_EQ(r.time, filearea::dos_time);
        EXPECT_EQ(r.external_attributes, 0x20u);  // DOS's archive bit
        EXPECT_EQ(r.extra, 0u);
        EXPECT_EQ(r.comment, 0u);
        EXPECT_EQ(r.disk, 0u);
    }
    // Level 9 on repeated bytes: a ZIP that only stored them would pass
    // every field above.
    EXPECT_LT(back[3].packed, 1000u);
}

TEST(Zip, TheSameEntriesGiveTheSameBytes) {
    const std::vector<filearea::Entry> entries = {{"INTRO.EXE", noise(5000)},
                                                  {"FILE_ID.DIZ", bytes("A\r\n")}};
    Bytes first, second;
    ASSERT_EQ(filearea::write_zip(entries, first), "");
    ASSERT_EQ(filearea::write_zip(entries, second), "");
    EXPECT_EQ(first, second);
    Bytes area;
    ASSERT_EQ(filearea::file_area_zip(entries[0].data, entries[1].data, area), "");
    EXPECT_EQ(area, first);
}

TEST(Zip, ANameDosWouldChangeIsRefused) {
    for (const char* name :
         {"intro.exe", "Intro.EXE", "NINECHARS.EXE", "A.EXEX", "A.", ".EXE", "", "A B.EXE", "A.B.C",
          "A/B.EXE", "A\\B.EXE", "A*.EXE", "A?.EXE", "\xC3\x89T\xC3\x89.TXT"}) {
        SCOPED_TRACE(name);
        Bytes zip;
        EXPECT_EQ(filearea::write_zip({{name, bytes("x")}}, zip),
                  "'" + std::string(name) + "' is no DOS 8.3 name in upper case");
    }
    for (const char* name : {"A", "12345678.123", "FILE_ID.DIZ", "$~!#%&@^.()'", "{A}-_.B"}) {
        SCOPED_TRACE(name);
        Bytes zip;
        EXPECT_EQ(filearea::write_zip({{name, bytes("x")}}, zip), "");
        const std::vector<Read> back = read_zip(zip);
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0].name, name);
    }
}

TEST(Diz, ItsEdgesAreTakenOrRefusedByTheConvention) {
    const std::string line45(45, 'X');
    const struct {
        const char* name;
        std::string diz;
        std::string out;   // the DIZ as stored, when it is taken
        std::string says;  // why not, when it is refused
    } cases[] = {
        {"45 characters", line45 + "\n", line45 + "\r\n", ""},
        {"46 characters", line45 + "Y\n", "",
         "d.diz:1: longer than the 45 characters a FILE_ID.DIZ line may have"},
        {"spaces past the last column", line45 + "     \n", line45 + "\r\n", ""},
        {"a tab past the last column", std::string(44, 'X') + "\t\n", std::string(44, 'X') + "\r\n",
         ""},
        {"text after a tab past it", std::string(44, 'X') + "\tY\n", "",
         "d.diz:1: longer than the 45 characters a FILE_ID.DIZ line may have"},
        {"a tab to its stop", "AB\tC\n", "AB      C\r\n", ""},
        {"blank lines inside are kept, at the end dropped", "A\n\nB\n\n\n", "A\r\n\r\nB\r\n", ""},
        {"no end on the last line", "A\r\nB", "A\r\nB\r\n", ""},
        {"a CR alone ends a line", "A\rB\r", "A\r\nB\r\n", ""},
        {"CR CR LF: a CR alone, then CR LF", "A\r\r\nB\n", "A\r\n\r\nB\r\n", ""},
        {"Ctrl-Z with line ends and more of them after", "A\n\x1A\r\n\x1A\x1A", "A\r\n", ""},
        {"Ctrl-Z ends a line begun", "A\x1A", "A\r\n", ""},
        {"text after Ctrl-Z, counted over CR ends", "A\rB\r\n\x1A\rC", "",
         "d.diz:4: text after the DOS end-of-file mark (Ctrl-Z)"},
        {"ten lines and blank ones after", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n\n\n",
         "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n", ""},
        {"an eleventh after a blank one", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n\nB\n", "",
         "d.diz:11: a FILE_ID.DIZ has at most 10 lines"},
        {"a DEL", "A\x7F\n", "",
         "d.diz:1: character 0x7F in column 2 is not plain ASCII a "
         "FILE_ID.DIZ may hold"},
        {"a NUL on line 2", std::string("A\nB\0C\n", 6), "",
         "d.diz:2: character 0x00 in column 2 is not plain ASCII a FILE_ID.DIZ may hold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out = bytes("untouched");
        EXPECT_EQ(filearea::read_diz("d.diz", bytes(c.diz), out), c.says);
        EXPECT_EQ(text(out), c.says.empty() ? c.out : "untouched");
    }
}

TEST(Diz, FromPagesTakesTheLinesThatSaySomethingUpToTheDizsSize) {
    namespace code = text_code;
    std::string pages;
    auto line = [&](const std::string& s, std::uint8_t end) {
        pages += s;
        pages += static_cast<char>(end);
    };
    line("  THE NIGHT OWL  ", code::end_of_line);
    line("================", code::end_of_line);  // a rule
    line("- + * =", code::end_of_line);           // a rule of mixed marks
    line("     ", code::end_of_line);             // blank
    line(std::string(50, 'L'), code::end_of_page);
    line(
        "A\x7F"
        "B\x05"
        "C",
        code::end_of_line);  // what the text can't show is left out
    for (int i = 3; i <= 12; ++i)
        line("LINE " + std::to_string(i), code::end_of_line);
    pages += static_cast<char>(code::end_of_text);
    pages += "AFTER THE END";
    const std::string diz = text(filearea::diz_from_pages(bytes(pages)));
    EXPECT_EQ(diz, "THE NIGHT OWL\r\n" + std::string(45, 'L') +
                       "\r\nABC\r\nLINE 3\r\nLINE 4\r\nLINE 5\r\nLINE 6\r\nLINE 7\r\nLINE 8\r\n"
                       "LINE 9\r\n");
    // The DIZ it makes is one read_diz takes as it is.
    Bytes again;
    EXPECT_EQ(filearea::read_diz("pages", bytes(diz), again), "");
    EXPECT_EQ(text(again), diz);
}

}  // namespace
