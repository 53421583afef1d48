// The MZ executable header for a program whose code, data and stack share one
// real-mode segment, and the build checks of that program's image.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "resources/executable.h"

namespace mzexe {

// Where things lie in the program's segment, as byte offsets from its start.
struct Layout {
    uint32_t load_size = 0;  // the flat image: code and initialised data
    uint32_t entry = 0;      // first instruction
    uint32_t bss_end = 0;    // end of the uninitialised data after the image
    uint32_t stack_top = 0;  // initial stack pointer
};

// The fields of a DOS EXE header, in file order; what each one holds, and
// where, is resources/executable.h's mz::Field.
struct Header {
    uint16_t signature = mz::signature_word;
    uint16_t last_page_bytes = 0;
    uint16_t pages = 0;
    uint16_t relocations = 0;
    uint16_t header_paragraphs = 0;
    uint16_t min_extra = 0;
    uint16_t max_extra = 0;
    uint16_t ss = 0;
    uint16_t sp = 0;
    uint16_t checksum = 0;
    uint16_t ip = 0;
    uint16_t cs = 0;
    uint16_t relocation_offset = 0;
    uint16_t overlay = 0;
};

// The header is 28 bytes of fields padded to two paragraphs.
constexpr uint16_t header_size = 2 * mz::paragraph_size;

// Fills `header` for `layout`: CS = SS = the load segment, no relocations,
// IP at the entry, SP at the stack's top, and enough extra memory for the
// uninitialised data and the stack. Returns an empty string, or why the
// layout can't be one segment's program.
std::string make_header(const Layout& layout, Header& header);

// The header's bytes, little-endian, padded with zeros to header_size.
std::array<uint8_t, header_size> encode(const Header& header);

// The 16-bit sum of the file's little-endian words, an odd last byte counted
// as a word of its own; `header` and `image` are the file's two parts.
uint16_t word_sum(const Header& header, std::string_view image);

// The checksum word of the file made of `head` and `image`, the standard way:
// the one that makes the sum of all its words, itself included, FFFFh.
// `head` begins with the header's fields and is an even number of bytes (a
// whole file alone may be odd); its checksum field's present value is not
// counted.
uint16_t checksum(std::span<const uint8_t> head, std::span<const uint8_t> image = {});

// Sets the header's checksum field: checksum() of the header and `image`.
void set_checksum(Header& header, std::string_view image);

// One line of `nm -S` output.
struct Symbol {
    std::string name;
    char type = '?';
    uint32_t address = 0;
    uint32_t size = 0;
    bool defined = false;
};

// Parses `nm -S` output. Returns an empty string, or the first line it can't read.
std::string parse_symbols(const std::string& text, std::vector<Symbol>& symbols);

// Names of the symbols left undefined (weak ones too: they would resolve to 0).
std::vector<std::string> undefined_symbols(const std::vector<Symbol>& symbols);

// Lines of an `objdump -d -M intel` listing whose instruction an 80386 lacks
// (486 and later instructions, the x87, MMX and SSE, undecodable bytes).
std::vector<std::string> non_386_instructions(const std::string& listing);

}  // namespace mzexe

namespace mzexe {

// What may be pushed on the program's stack beyond its own pushes and calls.
struct StackBudget {
    // FLAGS, CS and IP, pushed by every interrupt.
    uint32_t interrupt_frame = 6;
    // A software interrupt's handler may push this much more onto the
    // caller's stack, by interrupt number; a number not listed is an error.
    std::vector<std::pair<uint8_t, uint32_t>> services;
    // Hardware interrupts (timer, keyboard and what they call), which can
    // arrive at any instruction, nested or not, inside a service call too.
    uint32_t hardware = 0;
};

struct StackDepth {
    std::string error;    // why the listing could not be followed, empty if it could
    uint32_t own = 0;     // the deepest the program's pushes and calls reach
    uint32_t calls = 0;   // own, plus the deepest service call's frame and budget
    uint32_t worst = 0;   // calls, plus the hardware interrupts' budget
    std::string deepest;  // where `calls` is reached: functions and instruction
};

// Follows every path of an `objdump -d -M intel -m i8086` listing of 16-bit
// code from `entry`: pushes and pops, `sub`/`add` of the stack pointer,
// calls (callee depth plus the return address: 4 bytes for calld, 2 for
// call) and interrupts. A return must find the stack as its function's entry
// left it; an indirect call or jump, recursion, any other change of the
// stack pointer, or a loop that keeps pushing is an error, since the depth
// could not be bounded.
StackDepth stack_depth(const std::string& listing, uint32_t entry, const StackBudget& budget);

}  // namespace mzexe
