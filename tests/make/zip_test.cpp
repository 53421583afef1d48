// intro-make --zip: the file-area ZIP as Debian's unzip lists and tests it,
// its headers as the era's DOS unzippers need them, the FILE_ID.DIZ byte for
// byte, and the DIZs it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/filearea/filearea.h"
#include "tests/support/child_process.h"
#include "tests/support/make_support.h"

namespace {

using namespace make_test;

// INTRO_SOURCE_DIR must expand to a string literal, since it is joined to the next one at compile
// time.
const std::string fixtures = INTRO_SOURCE_DIR "/tests/make/fixtures/";

// The Night Owl's pages as a DIZ: every line that says something, trimmed.
const std::string board_diz =
    "THE NIGHT OWL BBS\r\nOPEN 22:00 - 06:00\r\nNODE 1: 2400\r\n"
    "FILES (1994) - DOORS - MAIL\r\nMESSAGE BASES: 42\r\nSYSOP: TEST\r\n1234567890\r\n"
    "+-./:()\r\nABCDEFGHIJKLMNOPQRSTUVWXYZ\r\nCALL US TONIGHT\r\n";

// Runs unzip and returns its output, leaving the exit code in code. A run that ends without an
// exit status gives -1, so a check for 0 fails. A missing program is only an EXPECT because the
// fatal ASSERT macros need a function returning void.
std::string unzip(const std::vector<std::string>& args, int& code) {
    const std::string program = testing_support::find_program("unzip");
    EXPECT_FALSE(program.empty()) << "no unzip (scripts/install-deps installs it)";
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::optional<int> status;
    std::string out = testing_support::run(argv, {}, testing_support::Milliseconds(30000), status);
    code = status.value_or(-1);
    return out;
}

// Reads a little-endian number of up to four bytes, starting from the highest: 50 4B 03 04 gives
// 0x04034b50. The cast keeps bytes from 80h up from being sign-extended over the rest. The caller
// must keep at + bytes within b, as nothing here checks it.
uint32_t le(const std::string& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | static_cast<uint8_t>(b[at + i]);
    return v;
}

TEST(Zip, HoldsTheMadeExeAndItsDizAsDosUnzippersReadThem) {
    Scratch s;
    const std::string zip = s.path("NIGHTOWL.ZIP").string();
    const ToolRun r =
        intro_make({"--zip", zip, "-o", s.path("OWL.EXE").string(), "--pages",
                    fixtures + "pages.txt", "--message", fixtures + "exit_message.txt"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(zip + ": "), std::string::npos) << r.out;
    int code = 0;
    const std::string list = unzip({"-Z1", zip}, code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(list, "INTRO.EXE\nFILE_ID.DIZ\n");
    unzip({"-tq", zip}, code);
    EXPECT_EQ(code, 0) << "unzip -t found an error";
    // Compared inside EXPECT_TRUE so that a mismatch does not print two whole binaries.
    EXPECT_TRUE(unzip({"-p", zip, "INTRO.EXE"}, code) == read(s.path("OWL.EXE")));
    EXPECT_EQ(unzip({"-p", zip, "FILE_ID.DIZ"}, code), board_diz);

    // Each entry: version 2.0 to extract, no flag but deflate's level (bit 3,
    // the data descriptor, clear), deflated, 1 January 1994, no extra field;
    // and no ZIP64 record at the end.
    const std::string b = read(zip);
    // Offset of the local header being read; it has to land exactly on each signature in turn, so
    // a wrong size in one entry shows up at the next.
    size_t at = 0;
    for (const char* name : {"INTRO.EXE", "FILE_ID.DIZ"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(le(b, at, 4), 0x04034b50u);
        EXPECT_EQ(le(b, at + 4, 2), 20u);
        // The mask drops bits 1 and 2, deflate's level, and every other flag must be zero.
        EXPECT_EQ(le(b, at + 6, 2) & ~6u, 0u);
        EXPECT_EQ(le(b, at + 8, 2), 8u);
        // The DOS date packs years since 1980, month and day: 14 << 9 | 1 << 5 | 1 is 0x1C21.
        EXPECT_EQ(le(b, at + 12, 2), (1994u - 1980) << 9 | 1 << 5 | 1);
        EXPECT_EQ(le(b, at + 26, 2), std::string(name).size());
        EXPECT_EQ(le(b, at + 28, 2), 0u);
        EXPECT_EQ(b.substr(at + 30, std::string(name).size()), name);
        // Thirty fixed bytes, the name, then the compressed data, whose length is at offset 18.
        // This holds only because the extra field is empty and the sizes are in the header and not
        // in a data descriptor.
        at += 30 + std::string(name).size() + le(b, at + 18, 4);
    }
    EXPECT_EQ(le(b, at, 4), 0x02014b50u);  // the central directory follows
    EXPECT_EQ(le(b, at + 4, 2), 20u);      // made by MS-DOS, version 2.0
    // The search covers the whole archive, so the same four bytes turning up by chance in deflated
    // data would fail it too.
    EXPECT_EQ(b.find("PK\x06\x06"), std::string::npos);
    // The end record is 22 bytes long when the archive has no comment, so it must start exactly
    // there.
    EXPECT_EQ(le(b, b.size() - 22, 4), 0x06054b50u);

    // The same inputs, the same bytes.
    ASSERT_EQ(intro_make({"--zip", s.path("AGAIN.ZIP").string(), "--pages", fixtures + "pages.txt",
                          "--message", fixtures + "exit_message.txt"})
                  .code,
              0);
    // The second run has another archive name and no -o, so neither may leave a trace in the
    // bytes.
    EXPECT_TRUE(read(s.path("AGAIN.ZIP")) == b);
}

TEST(Zip, TakesTheSysopsDizAndShowPrintsThePagesOne) {
    Scratch s;
    // Bare LF line ends go in and must come out of the archive as CRLF, with the blank line in the
    // middle kept.
    s.write("mine.diz", "NIGHT OWL BBS INTRO\n\n(C) 1994 THE NIGHT OWL\n");
    const std::string zip = s.path("OWL.ZIP").string();
    ASSERT_EQ(intro_make({"--zip", zip, "--diz", s.path("mine.diz").string()}).code, 0);
    int code = 0;
    EXPECT_EQ(unzip({"-p", zip, "FILE_ID.DIZ"}, code),
              "NIGHT OWL BBS INTRO\r\n\r\n(C) 1994 THE NIGHT OWL\r\n");

    ASSERT_EQ(make_board_exe(s.path("OWL.EXE")).code, 0);
    const ToolRun show = intro_make({"show", s.path("OWL.EXE").string()});
    ASSERT_EQ(show.code, 0);
    std::string expected = "file_id.diz (--zip without --diz):\n";
    // Relies on board_diz ending in CRLF: without it find would give npos, end + 2 would wrap
    // round to 1 and the loop would never finish.
    for (size_t at = 0; at < board_diz.size();) {
        const size_t end = board_diz.find("\r\n", at);
        expected += "  " + board_diz.substr(at, end - at) + "\n";
        at = end + 2;
    }
    EXPECT_NE(show.out.find(expected), std::string::npos) << show.out;
}

// Calls read_diz directly, where an empty result means the text was accepted. Tabs widen before
// trailing blanks go, and only then does the length count: 44 characters and a tab reach column
// 48, yet the stored line is 44 long.
TEST(Zip, ADizFromDosOrAnOldMacIsTakenInDosForm) {
    // Before, each of these was refused as "not plain ASCII".
    const struct {
        const char* what;
        std::string diz, stored;
    } cases[] = {
        {"a tab to the next stop of eight", "A\tB\r\n\tC\n", "A       B\r\n        C\r\n"},
        {"CR alone ends a line", "ONE\rTWO\r", "ONE\r\nTWO\r\n"},
        {"a DOS Ctrl-Z trailer", "HELLO\r\n\x1A", "HELLO\r\n"},
        {"Ctrl-Z at the end of the last line", "HELLO\x1A\x1A\r\n", "HELLO\r\n"},
        {"spaces and blank lines at the end", "HELLO   \n\n  \n", "HELLO\r\n"},
        {"a blank line inside is kept", "A\n\nB\n", "A\r\n\r\nB\r\n"},
        {"a tab's spaces past the last column", std::string(44, 'X') + "\t\n",
         std::string(44, 'X') + "\r\n"},
    };
    for (const auto& c : cases) {
        filearea::Bytes out;
        EXPECT_EQ(filearea::read_diz("d.diz", filearea::Bytes(c.diz.begin(), c.diz.end()), out), "")
            << c.what;
        EXPECT_EQ(std::string(out.begin(), out.end()), c.stored) << c.what;
    }
}

TEST(Zip, ADizOutsideTheConventionGetsFileLineReasonAndNothingIsWritten) {
    std::string eleven;
    for (int i = 1; i <= 11; ++i)
        eleven += "LINE " + std::to_string(i) + "\n";
    struct Case {
        std::string name, diz, says;
        int code = 1;
    };
    // In the last case the tab after 40 characters fills columns 41 to 48, which puts the Y in
    // column 49, past the limit of 45. Unlike trailing blanks, these spaces count because text
    // follows them.
    const Case cases[] = {
        {"eleven lines", eleven, "d.diz:11: a FILE_ID.DIZ has at most 10 lines"},
        {"a long line", "SHORT\n" + std::string(46, 'X') + "\n",
         "d.diz:2: longer than the 45 characters a FILE_ID.DIZ line may have"},
        {"not ASCII", "CAF\xC3\xA9 BBS\n",
         "d.diz:1: character 0xC3 in column 4 is not plain ASCII a FILE_ID.DIZ may hold"},
        {"a form feed", "A\fB\n", "d.diz:1: character 0x0C in column 2 is not plain ASCII"},
        {"empty", "", "d.diz: empty; a FILE_ID.DIZ says what the file is"},
        {"blanks alone", "   \n\n \t \r\n", "d.diz: empty; a FILE_ID.DIZ says what the file is"},
        {"text after Ctrl-Z", "A\nB\x1A\nC\n", "d.diz:3: text after the DOS end-of-file mark"},
        {"a tab past the last column", std::string(40, 'X') + "\tY\n",
         "d.diz:1: longer than the 45 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        s.write("d.diz", c.diz);
        // An EXE already at the output path shows that a refused DIZ stops the run before that
        // file is overwritten.
        s.write("OLD.EXE", "old");
        const std::string dir = s.path("").parent_path().string();
        const ToolRun r =
            intro_make({"--zip", s.path("BOARD.ZIP").string(), "-o", s.path("OLD.EXE").string(),
                        "--diz", s.path("d.diz").string()});
        EXPECT_EQ(r.code, c.code);
        // s.path puts the scratch directory in front of "d.diz:...", giving the full path the
        // message starts with. Searching backwards from position 0 can match only at the start, so
        // the end of a message may go unchecked.
        EXPECT_EQ(r.err.rfind("intro-make: " + s.path(c.says).string(), 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(fs::exists(s.path("BOARD.ZIP")));
        EXPECT_EQ(read(s.path("OLD.EXE")), "old");
    }
    Scratch s;
    // A wrong combination of options exits with 2, while a DIZ that cannot be read or is refused
    // exits with 1.
    const ToolRun lone = intro_make({"-o", s.path("A.EXE").string(), "--diz", "x.diz"});
    EXPECT_EQ(lone.code, 2);
    EXPECT_NE(lone.err.find("--diz goes with --zip"), std::string::npos) << lone.err;
    const ToolRun missing =
        intro_make({"--zip", s.path("A.ZIP").string(), "--diz", s.path("none.diz").string()});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err,
              "intro-make: " + s.path("none.diz").string() + ": No such file or directory\n");
    EXPECT_FALSE(fs::exists(s.path("A.ZIP")));
}

}  // namespace
