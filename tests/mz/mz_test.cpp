// The MZ header INTRO.EXE gets, the build checks of its image, and the built
// executable itself against the memory resize the intro makes at start-up.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "intro/intro_main.h"
#include "lib/build_check/build_check.h"
#include "lib/mz/mz.h"
#include "tests/support/child_process.h"

namespace {

using mz::Header;
using mz::Layout;

// Checks the MZ header, the checksum and the build-time analyses first on small hand-made inputs,
// then on the INTRO.EXE that the build produced. A layout goes through mz::make_header, then
// mz::set_checksum where the sum matters, then mz::encode, and the result is compared field by
// field or byte by byte. Symbol lists and disassembly are handed to the build_check functions as
// text, and refusals are recognised by a phrase in the message. The built executable is held
// against the linker's symbols and kept_paragraphs, and last the intro-mzexe tool runs as a child
// process on scratch copies.
struct HeaderCase {
    // Becomes the end of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    // The four numbers in a row are the load size, the entry, the end of the data and the stack's
    // top, all in bytes from the start of the image.
    Layout layout;
    uint16_t last_page_bytes, pages, min_extra, sp, ip;
};

class HeaderFields : public testing::TestWithParam<HeaderCase> {};

// Fields that don't depend on the layout are compared with constants, the others with the row. The
// last two checks work out the memory DOS hands over from the header itself, so a wrong min_extra
// shows even if the row's number was copied from the code.
TEST_P(HeaderFields, FollowTheLayout) {
    const HeaderCase& c = GetParam();
    Header h;
    // An empty string means success. The test stops here otherwise, as the fields of h would mean
    // nothing.
    ASSERT_EQ(mz::make_header(c.layout, h), "");
    EXPECT_EQ(h.signature, 0x5A4D);
    EXPECT_EQ(h.last_page_bytes, c.last_page_bytes);
    EXPECT_EQ(h.pages, c.pages);
    EXPECT_EQ(h.relocations, 0);
    // Two paragraphs are 32 bytes: 28 bytes of fields and 4 of padding, so that the image starts
    // on a paragraph.
    EXPECT_EQ(h.header_paragraphs, 2);
    EXPECT_EQ(h.min_extra, c.min_extra);
    EXPECT_EQ(h.max_extra, 0xFFFF);
    EXPECT_EQ(h.ss, 0);
    EXPECT_EQ(h.cs, 0);
    EXPECT_EQ(h.sp, c.sp);
    EXPECT_EQ(h.ip, c.ip);
    // The fourteen 16-bit fields end at byte 28. With no relocations the table is empty and the
    // offset just points past them.
    EXPECT_EQ(h.relocation_offset, 28);
    // DOS gives the program the load image's paragraphs plus min_extra: at
    // least up to the stack's top.
    const uint32_t given = (c.layout.load_size + 15) / 16 * 16 + h.min_extra * 16u;
    EXPECT_GE(given, c.layout.stack_top);
    // Less than one paragraph too much, so min_extra is the smallest that works. For
    // stack_not_on_paragraph the image takes 1008 bytes and 32 paragraphs add 512: 1520, which
    // lies between 1512 and 1528.
    EXPECT_LT(given, c.layout.stack_top + 16);
}

// Traced for "typical": 16192 + 32 = 16224 bytes are 31 full pages and 352 bytes, so 32 pages. The
// image takes 1012 paragraphs and the stack's top lies at 1094, which leaves min_extra 82.
INSTANTIATE_TEST_SUITE_P(
    Layouts, HeaderFields,
    testing::Values(
        // The file (32-byte header + image) ends inside its last page.
        HeaderCase{"typical", {16192, 0, 16978, 17504}, 352, 32, 82, 17504, 0},
        // The file fills its last page exactly: 0 means "all 512 bytes".
        HeaderCase{"whole_pages", {480, 0x10, 480, 992}, 0, 1, 32, 992, 0x10},
        HeaderCase{"one_byte_over", {481, 0, 481, 1008}, 1, 2, 32, 1008, 0},
        // The image doesn't end on a paragraph: DOS rounds it up.
        HeaderCase{"stack_not_on_paragraph", {1000, 2, 1000, 1512}, 8, 3, 32, 1512, 2},
        // Code, data and stack fill the segment: SP 0 is the top of 64 KiB.
        HeaderCase{"full_segment", {60000, 0, 65000, 65536}, 128, 118, 346, 0, 0}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Layouts are refused with a message, and only a phrase of it is searched for. The limits are
// tested at their edge: an entry equal to the load size is already outside, and a stack top of
// 65538 is the first even one past 64 KiB.
TEST(HeaderFields, RejectLayoutsThatAreNoOneSegmentProgram) {
    // An empty image also has no room for its entry 0, so the first row needs the emptiness to be
    // reported ahead of the entry.
    const std::pair<Layout, const char*> cases[] = {
        {{0, 0, 0, 512}, "empty"},
        {{100, 100, 100, 612}, "outside the image"},
        {{100, 0, 90, 612}, "before the image"},
        {{100, 0, 700, 612}, "below the data"},
        {{100, 0, 100, 613}, "odd"},
        {{65000, 0, 65100, 65538}, "more than one 64 KiB segment"},
        // Addresses in upper-case hexadecimal, without leading zeros.
        {{0xAB, 0xAB, 0xAB, 0x1AC}, "the entry ABh lies outside the image"},
        {{0x10, 0, 0x10, 0xF}, "the stack's top Fh lies below the data"},
        {{0x10, 0, 0x10, 0x1001}, "the stack's top 1001h is odd"},
    };
    for (const auto& [layout, reason] : cases) {
        Header h;
        // An accepted layout gives an empty message, in which no reason is found, so a missing
        // refusal fails here too.
        EXPECT_NE(mz::make_header(layout, h).find(reason), std::string::npos) << reason;
    }
}

// Each field gets a value that would look different if its bytes were swapped or it sat at a
// neighbour's offset, as far as the format allows; the constant fields can only be checked for
// their place.
TEST(HeaderBytes, AreLittleEndianFieldsInFileOrder) {
    Header h;
    ASSERT_EQ(mz::make_header({0x1234, 0x56, 0x1300, 0x1500}, h), "");
    const auto b = mz::encode(h);
    ASSERT_EQ(b.size(), 32u);
    // Puts the word together from single bytes, low byte first, so the check doesn't depend on the
    // byte order of the machine that runs the test.
    auto word = [&](size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); };
    EXPECT_EQ(b[0], 'M');
    EXPECT_EQ(b[1], 'Z');
    // 0x1234 + 32 is 4692 bytes: nine full pages are 4608, and 84 bytes are left for the last
    // page.
    EXPECT_EQ(word(0x02), (0x1234 + 32) % 512);
    // Adding 511 rounds up, so the partly filled page counts: 5203 / 512 gives 10.
    EXPECT_EQ(word(0x04), (0x1234 + 32 + 511) / 512);
    EXPECT_EQ(word(0x06), 0);              // relocations
    EXPECT_EQ(word(0x08), 2);              // header paragraphs
    // Both are paragraph counts: the image of 0x1234 bytes is rounded up to 0x124 paragraphs, and
    // the stack's top 0x1500 is paragraph 0x150.
    EXPECT_EQ(word(0x0A), 0x150 - 0x124);  // min extra
    EXPECT_EQ(word(0x0C), 0xFFFF);         // max extra
    EXPECT_EQ(word(0x0E), 0);              // SS
    EXPECT_EQ(word(0x10), 0x1500);         // SP
    // make_header leaves the checksum at 0; it takes the image's bytes to work it out, which only
    // set_checksum is given.
    EXPECT_EQ(word(0x12), 0);              // checksum
    EXPECT_EQ(word(0x14), 0x56);           // IP
    EXPECT_EQ(word(0x16), 0);              // CS
    EXPECT_EQ(word(0x18), 28);             // relocation table offset
    EXPECT_EQ(word(0x1A), 0);              // overlay
    // The padding between the last field and the end of the second paragraph must be zero, as it
    // is part of the file and would count in the checksum.
    for (size_t i = 28; i < 32; ++i)
        EXPECT_EQ(b[i], 0) << i;
}

// Builds whole files in memory and adds up their words here, apart from mz::word_sum, so that an
// error in the library's own sum can't hide itself.
TEST(Checksum, MakesTheFilesWordsSumToFFFFh) {
    // Images of even and odd size (the odd one's last byte is the low byte of
    // a word of its own), and one whose sum wraps many times.
    struct Case {
        const char* name;
        std::string image;
    };
    // The lengths are given because the strings are bytes, not text. The last image is 500 words
    // of FFFFh, whose sum is far past 16 bits and leaves FE0Ch after wrapping.
    const Case cases[] = {
        {"even", std::string("\x01\x02\x03\x04", 4)},
        {"odd", std::string("\x01\x02\xFF", 3)},
        {"carries", std::string(1000, '\xFF')},
    };
    for (const Case& c : cases) {
        Header h;
        const auto size = static_cast<uint32_t>(c.image.size());
        // The size is rounded up to an even number before the 512 bytes of stack are added, since
        // an odd stack top is refused: 3 bytes give 4 + 512 = 516.
        ASSERT_EQ(mz::make_header({size, 0, size, (size + 1) / 2 * 2 + 512}, h), "");
        // Must come after make_header, which fills the fields the sum covers, and before encode,
        // which would otherwise write the old checksum.
        mz::set_checksum(h, c.image);
        const auto header = mz::encode(h);
        std::string file(reinterpret_cast<const char*>(header.data()), header.size());
        file += c.image;
        uint32_t sum = 0;
        // The header has an even length, so the image's words start on even offsets of the file. A
        // missing last high byte counts as 0. The casts keep bytes above 7Fh from being taken as
        // negative where char is signed.
        for (size_t i = 0; i < file.size(); i += 2)
            sum += static_cast<uint8_t>(file[i]) |
                   (i + 1 < file.size() ? static_cast<uint8_t>(file[i + 1]) << 8 : 0);
        // The sum is kept in 32 bits and cut to 16 only here; carries out of the low word are
        // dropped, not added back in.
        EXPECT_EQ(sum % 0x10000, 0xFFFFu) << c.name;
        EXPECT_EQ(mz::word_sum(h, c.image), 0xFFFF) << c.name;
    }
}

// The listing mixes the shapes nm prints: with and without a size, and with blanks instead of an
// address for undefined names.
TEST(Symbols, UndefinedOnesAreFoundWeakOnesIncluded) {
    const std::string nm =
        "00000000 T _start\n"
        "0000002b 0000003b T _Z13shrink_memoryv\n"
        "         U memcpy\n"
        "         w maybe_there\n"
        "00000200 A STACK_SIZE\n"
        "00000c00 000000a7 R exit_message\n";
    std::vector<build_check::Symbol> symbols;
    ASSERT_EQ(build_check::parse_symbols(nm, symbols), "");
    ASSERT_EQ(symbols.size(), 6u);
    EXPECT_EQ(symbols[1].address, 0x2Bu);
    EXPECT_EQ(symbols[1].size, 0x3Bu);
    EXPECT_EQ(symbols[5].name, "exit_message");
    EXPECT_EQ(symbols[5].size, 0xA7u);
    // A weak undefined name links without an error and gets address 0, so a call to it would only
    // go wrong at run time. That is why "w" counts like "U", here in the order of the listing.
    EXPECT_EQ(build_check::undefined_symbols(symbols),
              (std::vector<std::string>{"memcpy", "maybe_there"}));
}

// "zz9" is no hexadecimal address. The message must quote the whole line, so that whoever reads
// the build's output can find it; skipping the line could hide an undefined symbol.
TEST(Symbols, AnUnreadableLineIsReported) {
    std::vector<build_check::Symbol> symbols;
    EXPECT_NE(build_check::parse_symbols("00000000 T _start\nzz9 T x\n", symbols).find("zz9 T x"),
              std::string::npos);
}

// Prefixes are part of the table on purpose: "lock inc" and "rep stos" must pass, while "data32
// cmpxchg8b" must be caught by the word after the prefix. Floating-point instructions are refused
// too, as an 80386 has no unit of its own for them.
TEST(Instructions, OnlyThoseOfAn80386Pass) {
    // Lines as objdump -d -M intel -m i8086 prints them, raw bytes on or off.
    const std::pair<const char*, bool> lines[] = {
        {"  10:\tmovzx  esp,sp", true},
        {"  1e:\trep stos BYTE PTR es:[di],al", true},
        {"  20:\tcalld  e2 <_Z10intro_mainv>", true},
        {"  e2:\tpushad ", true},
        {"  44:\tshld   ebx,eax,0x3", true},
        {"  46:\tmov    BYTE PTR gs:[eax],cl", true},
        {"  48:\tsetae  al", true},
        {"  4a:\tout    dx,ax", true},
        {"  4c:\tretd   ", true},
        {"  4d:\tlock inc WORD PTR [bx]", true},
        {"  50:\t66 0f b6 c0          \tmovzx  eax,al", true},
        {"  56:\t00 00 ", true},  // the second line of a long instruction's bytes
        {"  60:\tbswap  eax", false},
        {"  62:\tcmpxchg ebx,eax", false},
        {"  64:\txadd   ebx,eax", false},
        {"  66:\tcpuid  ", false},
        {"  68:\trdtsc  ", false},
        {"  6a:\tcmove  ebx,eax", false},
        {"  6c:\tinvlpg BYTE PTR [bx]", false},
        {"  6e:\twbinvd ", false},
        {"  70:\tfld    st(1)", false},
        {"  72:\tfninit ", false},
        {"  74:\tmovd   mm0,eax", false},
        {"  76:\txorps  xmm0,xmm0", false},
        {"  78:\tud2    ", false},
        {"  7a:\t(bad)  ", false},
        {"  7c:\tdata32 cmpxchg8b QWORD PTR [bx]", false},
    };
    for (const auto& [line, ok] : lines) {
        // Each line is checked alone, between line ends as in a real listing, so that a failure
        // names the one line at fault.
        const auto found = build_check::non_386_instructions(std::string("\n") + line + "\n");
        EXPECT_EQ(found.empty(), ok) << line;
    }
    // Headers, labels and blank lines are no instructions.
    EXPECT_TRUE(build_check::non_386_instructions("\nintro.elf:     file format elf32-i386\n\n"
                                                  "Disassembly of section .text:\n\n"
                                                  "00000000 <_start>:\n")
                    .empty());
}

// A listing as objdump prints it: "name:" lines are labels, the others
// instructions at consecutive made-up addresses.
std::string listing(std::initializer_list<const char*> lines) {
    // Starts with the section heading objdump prints, which the parser has to pass over.
    std::string text = "\nDisassembly of section .text:\n\n";
    uint32_t address = 0;
    char buffer[96];
    for (const char* line : lines) {
        const std::string l = line;
        // The last character decides between label and instruction, so a line must not be empty.
        if (l.back() == ':') {
            // A label takes the address of the instruction after it and does not move the address
            // on.
            std::snprintf(buffer, sizeof buffer, "\n%08x <%s>:\n", address,
                          l.substr(0, l.size() - 1).c_str());
        } else {
            std::snprintf(buffer, sizeof buffer, "%4x:\t%s\n", address, line);
            // Every instruction is 10h long here, so the n-th one, counted from 0, sits at n *
            // 10h. The jump and call targets in the tables rely on it: after eight instructions
            // the next label is at 80h. Adding or removing a line means changing the targets
            // behind it.
            address += 0x10;
        }
        text += buffer;
    }
    return text;
}

// Two services with budgets far apart, so the tests can tell which one was counted, and 50 bytes
// for hardware interrupts. Any other interrupt number has no budget and must be refused.
build_check::StackBudget test_budget() {
    build_check::StackBudget b;
    b.services = {{0x10, 100}, {0x21, 20}};
    b.hardware = 50;
    return b;
}

// In each row own is the deepest point reached by the program's own pushes and calls, and calls is
// the same with the interrupt services on top. They are equal where no interrupt is made.
TEST(StackDepth, FollowsEveryPathPushesCallsAndInterrupts) {
    struct Case {
        const char* name;
        std::string text;
        uint32_t own, calls;
    };
    // In "interrupts", pushad leaves 32 bytes, int 0x10 pushes FLAGS, CS and IP (6 bytes) and the
    // service may use 100: 138. The later int 0x21 only reaches 2 + 6 + 20 = 28. Paths are
    // compared by their maximum, not added up: in "shrink-wrapped paths" the other branch needs 2
    // + 2 + 2 = 6 against 32.
    const Case cases[] = {
        {"pushes, a frame and a call",
         listing({"start:", "push   ebp", "push   bx", "sub    esp,0x10", "calld  80 <leaf>",
                  "add    esp,0x10", "pop    bx", "pop    ebp", "retd   ", "leaf:", "pushd  0x1",
                  "pop    eax", "retd   "}),
         4 + 2 + 16 + 4 + 4, 4 + 2 + 16 + 4 + 4},
        // An early return before the pushes, and a branch that skips a call.
        {"shrink-wrapped paths",
         listing({"start:", "cmp    ax,0x0", "je     50 <start+0x50>", "pushad ", "popad  ",
                  "retd   ", "push   si", "jne    80 <start+0x80>", "callw  a0 <leaf>", "pop    si",
                  "retd   ", "leaf:", "pushfw ", "popfw  ", "retw   "}),
         32, 32},
        // A service's budget counts at the call, on top of what is pushed.
        {"interrupts",
         listing({"start:", "pushad ", "int    0x10", "popad  ", "push   ax", "int    0x21",
                  "pop    ax", "retd   "}),
         32, 32 + 6 + 100},
        // Past an interrupt that doesn't return, the code runs on into the
        // next function: counted as if entered.
        {"running on",
         listing({"start:", "push   eax", "int    0x21", "next:", "push   ebx", "pop    ebx",
                  "retd   "}),
         8, 4 + 6 + 20},
        {"a tail jump",
         listing({"start:", "push   ax", "pop    ax", "jmp    30 <leaf>", "leaf:", "push   eax",
                  "push   eax", "pop    eax", "pop    eax", "retd   "}),
         8, 8},
    };
    for (const Case& c : cases) {
        // 0 is the address to start from, where listing puts the "start:" label.
        const auto depth = build_check::stack_depth(c.text, 0, test_budget());
        ASSERT_EQ(depth.error, "") << c.name;
        EXPECT_EQ(depth.own, c.own) << c.name;
        EXPECT_EQ(depth.calls, c.calls) << c.name;
        // A hardware interrupt can arrive at the deepest point, so its budget is added once on top
        // of the worst path.
        EXPECT_EQ(depth.worst, c.calls + 50) << c.name;
    }
}

// A depth that can't be proved must be an error and never a number, as a number that is too low
// would let the stack run into the data. Each row has one construct without a bound, such as a
// loop that pushes 4 bytes more every time round.
TEST(StackDepth, RefusesWhatItCannotBound) {
    const std::pair<std::string, const char*> cases[] = {
        {listing({"start:", "calld  20 <f>", "retd   ", "f:", "calld  0 <start>", "retd   "}),
         "recursion"},
        {listing({"start:", "calld  eax", "retd   "}), "indirect call"},
        {listing({"start:", "jmp    WORD PTR [bx]"}), "indirect jump"},
        {listing({"start:", "push   eax", "retd   "}), "still pushed"},
        {listing({"start:", "push   eax", "jmp    0 <start>"}), "keeps pushing"},
        {listing({"start:", "int    0x2f", "retd   "}), "without a stack budget"},
        {listing({"start:", "mov    esp,ebp", "retd   "}), "can't be followed"},
        {listing({"start:", "sub    esp,eax", "retd   "}), "by a register"},
        {listing({"start:", "pop    eax", "retd   "}), "did not push"},
        // Past 32 bits: refused, where a conversion that throws would end the tool.
        {listing({"start:", "int    99999999999999999999999", "retd   "}), "unreadable int"},
    };
    for (const auto& [text, reason] : cases) {
        const auto depth = build_check::stack_depth(text, 0, test_budget());
        // When the listing is wrongly accepted the error is empty and the phrase isn't found, so
        // this covers acceptance as well as a wrong reason.
        EXPECT_NE(depth.error.find(reason), std::string::npos) << reason << ": " << depth.error;
    }
}

// The built INTRO.EXE: its header against the linker's symbols, and the
// resize that intro_main makes from them (PSP, then the image at PSP + 10h).
std::string slurp(const char* path) {
    // Binary mode keeps every byte as it is. A file that can't be opened gives an empty string,
    // which is why the callers check the size before they read a header.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(BuiltExecutable, WordsSumToFFFFh) {
    const std::string exe = slurp(INTRO_EXE_FILE);
    ASSERT_GE(exe.size(), 32u) << INTRO_EXE_FILE;
    uint32_t sum = 0;
    // The same sum as in the Checksum test, here over the executable on disk, with a missing last
    // byte taken as 0.
    for (size_t i = 0; i < exe.size(); i += 2)
        sum += static_cast<uint8_t>(exe[i]) |
               (i + 1 < exe.size() ? static_cast<uint8_t>(exe[i + 1]) << 8 : 0);
    EXPECT_EQ(sum % 0x10000, 0xFFFFu);
}

// Three descriptions of the same memory must agree: the header's fields, the linker's symbols and
// the paragraphs the program keeps when it resizes its block.
TEST(BuiltExecutable, HeaderAndResizeCoverImageAndStackExactly) {
    const std::string exe = slurp(INTRO_EXE_FILE);
    ASSERT_GE(exe.size(), 32u) << INTRO_EXE_FILE;
    std::vector<build_check::Symbol> symbols;
    ASSERT_EQ(build_check::parse_symbols(slurp(INTRO_SYMBOL_FILE), symbols), "");
    // Looking up a name that isn't in the listing gives 0, so a lost __stack_top shows as a
    // mismatch with sp.
    std::map<std::string, uint32_t> at;
    for (const auto& s : symbols)
        at[s.name] = s.address;

    // Reads a field straight from the file's bytes, which is only possible because the size was
    // checked above.
    auto word = [&](mz::Field field) {
        return mz::word(reinterpret_cast<const uint8_t*>(exe.data()), field);
    };
    EXPECT_EQ(word(mz::Field::signature_field), 0x5A4D);
    const uint32_t file_size =
        mz::file_size(word(mz::Field::pages), word(mz::Field::last_page_bytes));
    // The pages and the last page's bytes together must give the real length of the file, with
    // nothing appended behind it.
    EXPECT_EQ(file_size, exe.size());
    EXPECT_EQ(word(mz::Field::relocations), 0);
    EXPECT_EQ(word(mz::Field::ss), 0);
    EXPECT_EQ(word(mz::Field::cs), 0);
    EXPECT_EQ(word(mz::Field::ip), at["_start"]);
    // What DOS loads is the file without its header, so this must end where the linker says the
    // loaded part ends.
    const uint32_t image =
        static_cast<uint32_t>(exe.size()) - word(mz::Field::header_paragraphs) * 16u;
    EXPECT_EQ(image, at["__load_end"]);

    // The stack: the linker script's is the one every reader and writer of
    // the EXE takes (segment::stack_size, from the first paragraph past the
    // data).
    const uint32_t sp = word(mz::Field::sp) == 0 ? segment::size : word(mz::Field::sp);
    EXPECT_EQ(sp, at["__stack_top"]);
    EXPECT_EQ(sp - at["__stack_bottom"], segment::stack_size);
    EXPECT_EQ(sp, segment::stack_top(at["__bss_end"]));
    EXPECT_LE(sp, segment::size);

    // The resize keeps the PSP's 10h paragraphs, the image and the stack up
    // to its top, and nothing more.
    const uint16_t psp = 0x1234;
    // sp - 2 is the last word of the stack. Unlike sp itself it still fits 16 bits when the stack
    // ends at 65536.
    const uint16_t kept = kept_paragraphs(psp, psp + 0x10, static_cast<uint16_t>(sp - 2));
    // 100h bytes are the PSP. With a stack top of 17504, for example, 17760 bytes or 1110
    // paragraphs are kept. The equality also needs the stack's top to lie on a paragraph.
    EXPECT_EQ(kept * 16u, 0x100 + sp);
    // And DOS gave the program at least that much to begin with.
    EXPECT_GE(0x100 + (image + 15) / 16 * 16 + word(mz::Field::min_extra) * 16u, kept * 16u);
}

// intro-mzexe's command line: every slip is one line and no EXE, a wrong
// call its usage line and exit 2, a failure exit 1; run on copies of the
// build's own inputs in a scratch folder.
struct MzArgs {
    // Used in the test's name and in the name of its scratch folder, so it has to be unique and
    // plain letters.
    const char* name;
    // The arguments past the program, given the scratch folder.
    std::vector<std::string> (*args)(const std::string& dir);
    std::string message;  // the line, with DIR for the folder and USAGE: for the usage line
    // Most rows are failures with exit 1; rows for a wrong call give 2.
    int status = 1;
};

// Ends in "; " because the row's reason follows directly. It has to change together with the
// tool's usage text.
const std::string usage_line =
    "usage: intro-mzexe --image BIN --symbols NM --disassembly DIS [--resources A,B] --out EXE; ";

// The rows edit this list by position: values are at 1 (image), 3 (symbols), 5 (disassembly) and 7
// (output). --out and its value must stay last, as some rows cut them off the end and
// WriteTheExecutable replaces the last element.
std::vector<std::string> good(const std::string& d) {
    return {"--image",       d + "/intro.bin", "--symbols", d + "/intro.sym",
            "--disassembly", d + "/intro.dis", "--out",     d + "/OUT.EXE"};
}

class MzexeArguments : public testing::TestWithParam<MzArgs> {
protected:
    void SetUp() override {
        // The row's name and the process id keep tests that run at the same time out of each
        // other's folders.
        dir = std::filesystem::temp_directory_path() /
              ("mzexe-args-" + std::string(GetParam().name) + "-" + std::to_string(getpid()));
        // Clears what a killed run with the same process id may have left; copy_file would fail on
        // a file that already exists.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        // The tool's inputs lie beside the symbol file in the build folder. They are copied, since
        // some rows name an input as the output.
        const std::filesystem::path built = std::filesystem::path(INTRO_SYMBOL_FILE).parent_path();
        for (const char* f : {"intro.bin", "intro.sym", "intro.dis"})
            std::filesystem::copy_file(built / f, dir / f);
        // An existing directory for the rows that pass one where a file is expected.
        std::filesystem::create_directory(dir / "folder");
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

TEST_P(MzexeArguments, AreRefusedWithOneLine) {
    const std::string d = dir.string(), err = d + "/stderr.txt";
    std::vector<std::string> argv = {INTRO_MZEXE_TOOL};
    for (const std::string& a : GetParam().args(d))
        argv.push_back(a);
    // Stays distinct from every exit status while empty, so a run without a status fails the
    // comparison below.
    std::optional<int> code;
    testing_support::run(argv, {}, std::chrono::seconds(20), code,
                         testing_support::Output::to_file(err));
    std::string want = GetParam().message + "\n";
    // "USAGE:" is 6 characters and is swapped for the usage line. Any other message gets the
    // program's name in front, as the tool prints it.
    if (want.rfind("USAGE:", 0) == 0)
        want.replace(0, 6, usage_line);
    else
        want.insert(0, "intro-mzexe: ");
    // Runs after the usage line is in place, which is harmless as that holds DIS but not DIR. The
    // search starts over after each replacement, so the scratch path must not contain DIR itself.
    for (std::size_t at; (at = want.find("DIR")) != std::string::npos;)
        want.replace(at, 3, d);
    EXPECT_EQ(code, GetParam().status);
    EXPECT_EQ(testing_support::read_file(err), want);
    EXPECT_FALSE(std::filesystem::exists(dir / "OUT.EXE"));
    // Compares the copy with the build's own image, which shows a tool that overwrote its input
    // before refusing, as the outIsTheImage row could.
    EXPECT_EQ(testing_support::read_file(d + "/intro.bin"),
              testing_support::read_file(
                  (std::filesystem::path(INTRO_SYMBOL_FILE).parent_path() / "intro.bin").string()));
}

INSTANTIATE_TEST_SUITE_P(
    Tool, MzexeArguments,
    testing::Values(MzArgs{"imageIsADirectory",
                           [](const std::string& d) {
                               auto a = good(d);
                               a[1] = d + "/folder";
                               return a;
                           },
                           "DIR/folder: Is a directory"},
                    MzArgs{"listingIsADirectory",
                           [](const std::string& d) {
                               auto a = good(d);
                               a[5] = d + "/folder";
                               return a;
                           },
                           "DIR/folder: Is a directory"},
                    MzArgs{"missingSymbols",
                           [](const std::string& d) {
                               auto a = good(d);
                               a[3] = d + "/none.sym";
                               return a;
                           },
                           "DIR/none.sym: No such file or directory"},
                    MzArgs{"outIsTheImage",
                           [](const std::string& d) {
                               auto a = good(d);
                               // The same file under another spelling, so comparing the two
                               // arguments as text would not notice it.
                               a[7] = d + "/./intro.bin";
                               return a;
                           },
                           "DIR/./intro.bin: is the input DIR/intro.bin; not overwritten"},
                    MzArgs{"outIsADirectory",
                           [](const std::string& d) {
                               auto a = good(d);
                               a[7] = d + "/folder";
                               return a;
                           },
                           "DIR/folder: Is a directory"},
                    MzArgs{"imageTwice",
                           [](const std::string& d) {
                               auto a = good(d);
                               // Put in front, so the regular --image is the second one. The extra
                               // value names a file that exists, which leaves the repetition as
                               // the only thing to refuse.
                               a.insert(a.begin(), {"--image", d + "/intro.sym"});
                               return a;
                           },
                           "USAGE:--image is given twice", 2},
                    MzArgs{"unknownArgument",
                           [](const std::string& d) {
                               auto a = good(d);
                               a.push_back("--verbose");
                               return a;
                           },
                           "USAGE:unknown option '--verbose'", 2},
                    MzArgs{"noValue",
                           [](const std::string& d) {
                               auto a = good(d);
                               // Leaves --out as the last argument with nothing after it.
                               a.pop_back();
                               return a;
                           },
                           "USAGE:--out needs a value", 2},
                    MzArgs{"noOut",
                           [](const std::string& d) {
                               auto a = good(d);
                               // Keeps the three inputs and drops --out with its value.
                               a.resize(6);
                               return a;
                           },
                           "USAGE:--out is required", 2}),
    [](const auto& row) { return std::string(row.param.name); });

// The counterpart to the refusals: it shows that good is a call the tool accepts, so the rows
// above fail for their one change and not for something they share.
TEST(MzexeArgumentsGood, WriteTheExecutable) {
    const std::filesystem::path built = std::filesystem::path(INTRO_SYMBOL_FILE).parent_path();
    const std::string out =
        (std::filesystem::temp_directory_path() / ("mzexe-good-" + std::to_string(getpid())))
            .string();
    std::vector<std::string> argv = {INTRO_MZEXE_TOOL};
    for (const std::string& a : good(built.string()))
        argv.push_back(a);
    // good would write OUT.EXE into the build folder; the last argument is replaced by a path in
    // the temporary folder.
    argv.back() = out;
    std::optional<int> code;
    testing_support::run(argv, {}, std::chrono::seconds(20), code);
    EXPECT_EQ(code, 0);
    // Byte for byte the executable of the build, so the same inputs must give the same file every
    // time.
    EXPECT_EQ(testing_support::read_file(out), testing_support::read_file(INTRO_EXE_FILE));
    std::filesystem::remove(out);
}

}  // namespace
