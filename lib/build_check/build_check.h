// The build's checks of INTRO.EXE's image, read from the listings the build
// makes of it: the symbols (`nm -S`), the instructions an 80386 lacks and the
// deepest the stack can go (`objdump -d`). Only the build's programs use
// them (tools/mzexe, tools/stack); nothing here is part of an EXE intro-make
// writes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace build_check {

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

}  // namespace build_check
