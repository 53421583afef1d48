// intro-stack: the deepest INTRO.EXE's 512-byte stack can get, worked out
// from the linked program's disassembly, against a budget for what the BIOS,
// DOS and hardware interrupts push onto it. Fails the build when the margin
// left falls below --min-margin.
//
//   intro-stack --disassembly OBJDUMP.txt --symbols NM.txt --min-margin BYTES --out REPORT
//
// The program's own part is exact: every path of the code is followed (see
// mzexe::stack_depth). The rest is a budget, since it depends on the machine:
//
// - Every interrupt pushes FLAGS, CS and IP: 6 bytes.
// - int 10h (the mode switches) runs on the caller's stack. A VGA BIOS's mode
//   set saves its registers and nests a few subroutines; 192 bytes leaves
//   room for an SVGA BIOS that does more.
// - int 16h (the keyboard flush): the BIOS saves a few registers; 32 bytes.
// - int 21h: DOS saves the caller's registers (9 words) on the caller's stack,
//   then switches to a stack of its own; 32 bytes.
// - Hardware interrupts can come at any instruction, inside those calls too.
//   With STACKS=0,0 the BIOS timer and keyboard handlers (and the int 1Ch and
//   15h hooks they call) run on the program's stack, the keyboard's with
//   interrupts enabled, so the timer can nest in it: 2 x (6 + 58) = 128 bytes.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "lib/mz/mz.h"

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "intro-stack: %s\n", message.c_str());
    return 1;
}

bool read_file(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> args;
    for (int i = 1; i + 1 < argc; i += 2)
        args[argv[i]] = argv[i + 1];
    if (argc % 2 != 1 || args.size() != 4 || args.count("--disassembly") == 0 ||
        args.count("--symbols") == 0 || args.count("--min-margin") == 0 || args.count("--out") == 0)
        return fail("usage: --disassembly DIS --symbols NM --min-margin BYTES --out REPORT");
    std::string listing, symbol_text;
    if (!read_file(args["--disassembly"], listing))
        return fail("cannot read " + args["--disassembly"]);
    if (!read_file(args["--symbols"], symbol_text)) return fail("cannot read " + args["--symbols"]);
    char* end = nullptr;
    const long min_margin = std::strtol(args["--min-margin"].c_str(), &end, 10);
    if (*end != '\0' || min_margin < 0) return fail("--min-margin wants a number of bytes");

    std::vector<mzexe::Symbol> symbols;
    if (std::string error = mzexe::parse_symbols(symbol_text, symbols); !error.empty())
        return fail(args["--symbols"] + ": " + error);
    std::map<std::string, uint32_t> at;
    for (const auto& s : symbols)
        at[s.name] = s.address;
    for (const char* name : {"_start", "__stack_bottom", "__stack_top"})
        if (at.count(name) == 0) return fail(std::string("the symbols have no ") + name);
    const uint32_t stack_size = at["__stack_top"] - at["__stack_bottom"];

    mzexe::StackBudget budget;
    budget.services = {{0x10, 192}, {0x16, 32}, {0x21, 32}};
    budget.hardware = 2 * (6 + 58);
    const mzexe::StackDepth depth = mzexe::stack_depth(listing, at["_start"], budget);
    if (!depth.error.empty()) return fail("cannot bound the stack: " + depth.error);

    const long margin = static_cast<long>(stack_size) - static_cast<long>(depth.worst);
    char report[512];
    std::snprintf(report, sizeof report,
                  "INTRO.EXE stack: worst case %u of %u bytes (the program's own %u; %u at its "
                  "deepest BIOS or DOS call, %s; hardware interrupts %u); margin %ld, at "
                  "least %ld wanted\n",
                  depth.worst, stack_size, depth.own, depth.calls, depth.deepest.c_str(),
                  budget.hardware, margin, min_margin);
    std::fputs(report, stdout);
    if (margin < min_margin)
        return fail("the stack's margin is " + std::to_string(margin) + " bytes, below " +
                    std::to_string(min_margin));
    std::ofstream out(args["--out"], std::ios::trunc);
    out << report;
    if (!out.flush()) return fail("cannot write " + args["--out"]);
    return 0;
}
