// The closing message's source: exactly four printable lines that fit the
// text screen, refused otherwise with the exact "file:line: reason" line.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lib/bytes/bytes.h"
#include "lib/text/dos_text.h"

namespace {

using Bytes = bytes::Bytes;

// The last line ends in LF too, so a case that appends "five\n" or a bare "\n" adds a real fifth
// line instead of lengthening the fourth.
const std::string kFour = "ONE\nTWO two\nThree 3\nfour - (94)\n";

Bytes stored(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

TEST(ClosingMessage, StoresFourLinesWithCrLfAndTheEndMark) {
    // 37 bytes: the lines take 5, 9, 9 and 13 with their CR LF, and the "$" comes after the last
    // line end, not in place of it.
    const Bytes want = stored("ONE\r\nTWO two\r\nThree 3\r\nfour - (94)\r\n$");
    const struct {
        const char* what;
        std::string source;
    } variants[] = {
        {"LF ends", kFour},
        {"CR LF ends", "ONE\r\nTWO two\r\nThree 3\r\nfour - (94)\r\n"},
        {"no final line end", "ONE\nTWO two\nThree 3\nfour - (94)"},
        {"mixed ends", "ONE\r\nTWO two\nThree 3\r\nfour - (94)"},
    };
    for (const auto& v : variants) {
        SCOPED_TRACE(v.what);
        Bytes out;
        // An empty return string means success; otherwise the string is the complete error line.
        EXPECT_EQ(text::to_dos_text("m.txt", v.source, out), "");
        EXPECT_EQ(out, want);
    }
    Bytes out;
    // 79 is the longest line accepted, and '~' (7Eh) is the last printable ASCII code, so this
    // line sits on both limits at once. The refusal test holds the values just past them: 80
    // characters, and 7Fh.
    const std::string widest(79, '~');
    // An empty line and a line of one space both count towards the four, and are stored as they
    // stand.
    EXPECT_EQ(text::to_dos_text("m.txt", "\n \n" + widest + "\n" + widest + "\n", out), "");
    EXPECT_EQ(out, stored("\r\n \r\n" + widest + "\r\n" + widest + "\r\n$"));
}

TEST(ClosingMessage, RefusesWhatDosWouldNotShowAsFourLines) {
    const struct {
        const char* what;
        std::string source;
        std::string expected;
    } cases[] = {
        {"empty", "", "m.txt:1: the message ends after 0 lines; expected 4"},
        {"one line", "ONE\n", "m.txt:1: the message ends after 1 line; expected 4"},
        {"three lines", "A\nB\nC\n", "m.txt:3: the message ends after 3 lines; expected 4"},
        {"five lines", kFour + "five\n",
         "m.txt:5: a fifth line; the closing message holds exactly 4"},
        {"a blank fifth line", kFour + "\n",
         "m.txt:5: a fifth line; the closing message holds exactly 4"},
        {"80 characters", "A\n" + std::string(80, 'x') + "\nC\nD\n",
         "m.txt:2: the line holds 80 characters; at most 79 fit a text-mode line"},
        {"one huge line", std::string(80000, 'x'),
         "m.txt:1: the line holds 80000 characters; at most 79 fit a text-mode line"},
        {"dollar", "A\nB\nC\nUS$ 5\n", "m.txt:4: column 3: \"$\" would end the message early"},
        {"tab", "A\n\tB\nC\nD\n", "m.txt:2: column 1: byte 09h is not printable ASCII"},
        {"UTF-8", "A\nB\nCaf\xC3\xA9\nD\n", "m.txt:3: column 4: byte C3h is not printable ASCII"},
        {"DEL", "A\nB\nC\nD\x7F\n", "m.txt:4: column 2: byte 7Fh is not printable ASCII"},
        {"CR inside a line", "A\nB\rB\nC\nD\n",
         "m.txt:2: column 2: byte 0Dh is not printable ASCII"},
        {"CR-only ends", "A\rB\rC\rD\r",
         "m.txt:1: the lines end in CR alone; save the file with LF or CR LF line ends"},
        {"byte-order mark", "\xEF\xBB\xBF" + kFour,
         "m.txt:1: the file starts with a UTF-8 byte-order mark (EF BB BF); save it as plain "
         "ASCII without one"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The output starts with a known byte, so a converter that cleared or partly filled it
        // before finding the error would fail the check below.
        Bytes out = {42};
        EXPECT_EQ(text::to_dos_text("m.txt", c.source, out), c.expected);
        EXPECT_EQ(out, Bytes{42}) << "output touched on failure";
    }
}

}  // namespace
