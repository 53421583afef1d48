// intro-stack: the deepest INTRO.EXE's 512-byte stack can get, worked out
// from the linked program's disassembly, against a budget for what the BIOS,
// DOS and hardware interrupts push onto it. Fails the build when the margin
// left falls below --min-margin.
//
//   intro-stack --disassembly OBJDUMP.txt --symbols NM.txt --min-margin BYTES --out REPORT
//
// The program's own part is exact: every path of the code is followed (see
// build_check::stack_depth). The rest is a budget, since it depends on the machine:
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
#include <map>
#include <string>
#include <vector>

#include "lib/build_check/build_check.h"
#include "lib/io/output_file.h"
#include "lib/io/program.h"

namespace {

constexpr io::Program program{
    "intro-stack", "intro-stack --disassembly DIS --symbols NM --min-margin BYTES --out REPORT",
    "Bounds INTRO.EXE's stack from its disassembly and writes the report to REPORT;\n"
    "fails when the margin left is below --min-margin bytes.\n"};

// Far beyond a 64 KiB program's listing; a mistaken /dev/zero ends.
constexpr std::size_t kMaxInput = std::size_t{64} << 20;

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> call = io::arguments(argc, argv);
    if (io::Program::asks_for_help(call)) return program.help();
    if (call.empty()) return program.usage();
    std::map<std::string, std::string> args;
    if (std::string e =
            io::read_options(call, {"--disassembly", "--symbols", "--min-margin", "--out"}, args);
        !e.empty())
        return program.usage(e);
    for (const char* key : {"--disassembly", "--symbols", "--min-margin", "--out"})
        if (args.count(key) == 0) return program.usage(io::required(key));
    if (std::string e = io::empty_option(args); !e.empty()) return program.usage(e);
    // A segment's bytes at most: the stack is inside one.
    long long min_margin = 0;
    if (std::string e =
            io::read_whole_number("--min-margin", args["--min-margin"], 0, 65535, min_margin);
        !e.empty())
        return program.usage(e);
    const std::string& dis = args["--disassembly"];
    const std::string& sym = args["--symbols"];
    const std::string& out = args["--out"];
    if (std::string refusal = io::output_refusal(out, {dis, sym}); !refusal.empty())
        return program.fail(out, refusal);
    std::string listing, symbol_text;
    if (std::string reason = io::read_input(dis, kMaxInput, listing); !reason.empty())
        return program.fail(dis, reason);
    if (std::string reason = io::read_input(sym, kMaxInput, symbol_text); !reason.empty())
        return program.fail(sym, reason);

    std::vector<build_check::Symbol> symbols;
    if (std::string error = build_check::parse_symbols(symbol_text, symbols); !error.empty())
        return program.fail(sym, error);
    std::map<std::string, uint32_t> at;
    for (const auto& s : symbols)
        at[s.name] = s.address;
    for (const char* name : {"_start", "__stack_bottom", "__stack_top"})
        if (at.count(name) == 0)
            return program.fail(sym, std::string("the symbols have no ") + name);
    const uint32_t stack_size = at["__stack_top"] - at["__stack_bottom"];

    build_check::StackBudget budget;
    budget.services = {{0x10, 192}, {0x16, 32}, {0x21, 32}};
    budget.hardware = 2 * (6 + 58);
    const build_check::StackDepth depth = build_check::stack_depth(listing, at["_start"], budget);
    if (!depth.error.empty()) return program.fail(dis, "cannot bound the stack: " + depth.error);

    const long long margin =
        static_cast<long long>(stack_size) - static_cast<long long>(depth.worst);
    char report[512];
    std::snprintf(report, sizeof report,
                  "INTRO.EXE stack: worst case %u of %u bytes (the program's own %u; %u at its "
                  "deepest BIOS or DOS call, %s; hardware interrupts %u); margin %lld, at "
                  "least %lld wanted\n",
                  depth.worst, stack_size, depth.own, depth.calls, depth.deepest.c_str(),
                  budget.hardware, margin, min_margin);
    std::fputs(report, stdout);
    if (margin < min_margin)
        return program.fail(dis, "the stack's margin is " + std::to_string(margin) +
                                     " bytes, below " + std::to_string(min_margin));
    const std::string text = report;
    if (std::string reason = io::write_output(
            out, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        !reason.empty())
        return program.fail(out, reason);
    return 0;
}
