// intro-mzexe: makes INTRO.EXE from the linked real-mode program, after
// checking it.
//
//   intro-mzexe --image FLAT.bin --symbols NM.txt --disassembly OBJDUMP.txt
//               [--resources NAME,NAME,...] --out INTRO.EXE
//
// FLAT.bin is `objcopy -O binary` of the linked program, NM.txt is `nm -S`
// of it and OBJDUMP.txt `objdump -d -M intel -m i8086` of it. The symbols
// give the layout: _start (the entry), __load_end (end of the initialised
// data), __bss_end, __stack_bottom and __stack_top; __text_start and __text_end bound the
// code. The build fails, and no EXE is written, when a symbol is left
// undefined, an instruction needs more than an 80386, or code, data and stack
// don't fit one 64 KiB segment: one line "intro-mzexe: FILE: reason" names the
// input at fault (a line for each instruction beyond the 80386). It fails too
// when the host readers would not find the resource table where the linker
// put it (resources/table.h, bound_table). On success it
// prints the sizes of the code, the named resources and the other data.
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "lib/build_check/build_check.h"
#include "lib/io/output_file.h"
#include "lib/io/program.h"
#include "lib/mz/mz.h"
#include "resources/table.h"

namespace {

constexpr io::Program program{
    "intro-mzexe",
    "intro-mzexe --image BIN --symbols NM --disassembly DIS [--resources A,B] --out EXE",
    "An --out that is an input is refused; a symbolic link's target is replaced; a\n"
    "device or FIFO is written straight through.\n"};

// Far beyond a 64 KiB program and its listings; a mistaken /dev/zero ends.
constexpr std::size_t kMaxInput = std::size_t{64} << 20;

struct Call {
    std::string image, symbols, disassembly, out;
    std::vector<std::string> resources;
};

std::vector<std::string> split_commas(const std::string& text) {
    std::vector<std::string> names;
    std::istringstream in(text);
    for (std::string name; std::getline(in, name, ',');)
        if (!name.empty()) names.push_back(name);
    return names;
}

// The call's files; empty, or what is wrong with it for the usage line.
std::string parse_call(const std::vector<std::string>& args, Call& call) {
    std::map<std::string, std::string> given;
    if (std::string e = io::read_options(
            args, {"--image", "--symbols", "--disassembly", "--resources", "--out"}, given);
        !e.empty())
        return e;
    for (const char* key : {"--image", "--symbols", "--disassembly", "--out"})
        if (given.count(key) == 0) return io::required(key);
    // A program may have no resources.
    if (std::string e = io::empty_option(given, {"--resources"}); !e.empty()) return e;
    call.image = given["--image"];
    call.symbols = given["--symbols"];
    call.disassembly = given["--disassembly"];
    call.out = given["--out"];
    call.resources = split_commas(given["--resources"]);
    return {};
}

// The program as the symbols lay it out: its header's layout, and the
// bounds of its code and stack.
struct Linked {
    mz::Layout layout;
    uint32_t text_start = 0, text_end = 0, stack_bottom = 0;
    std::map<std::string, build_check::Symbol> symbols;
};

// Empty, or "FILE: reason" for the input at fault.
std::string lay_out(const Call& call, const std::string& symbol_text, std::size_t image_size,
                    Linked& p) {
    std::vector<build_check::Symbol> symbols;
    if (std::string error = build_check::parse_symbols(symbol_text, symbols); !error.empty())
        return call.symbols + ": " + error;
    if (auto undefined = build_check::undefined_symbols(symbols); !undefined.empty()) {
        std::string names;
        for (const auto& n : undefined)
            names += " " + n;
        return call.symbols + ": symbols left undefined:" + names;
    }
    for (const auto& s : symbols)
        p.symbols[s.name] = s;
    uint32_t load_end = 0;
    for (auto [name, field] : {std::pair<const char*, uint32_t*>{"_start", &p.layout.entry},
                               {"__load_end", &load_end},
                               {"__bss_end", &p.layout.bss_end},
                               {"__stack_bottom", &p.stack_bottom},
                               {"__stack_top", &p.layout.stack_top},
                               {"__text_start", &p.text_start},
                               {"__text_end", &p.text_end}}) {
        auto it = p.symbols.find(name);
        if (it == p.symbols.end())
            return call.symbols + ": the symbols have no " + name + " (not linked with dos.ld?)";
        *field = it->second.address;
    }
    p.layout.load_size = static_cast<uint32_t>(image_size);
    if (load_end != p.layout.load_size)
        return call.image + ": the image is " + std::to_string(image_size) +
               " bytes but its data ends at " + std::to_string(load_end);
    return {};
}

// Names each instruction an 80386 lacks on a line of its own; false if any.
bool only_386_instructions(const Call& call, const std::string& listing) {
    const std::vector<std::string> bad = build_check::non_386_instructions(listing);
    for (const auto& line : bad)
        program.fail(call.disassembly, "not an 80386 instruction: " + line);
    if (!bad.empty())
        program.fail(call.disassembly,
                     std::to_string(bad.size()) + " instructions need more than an 80386");
    return bad.empty();
}

// The host readers take the resource table where the program's code reads
// it (resource_table::bound_table); a program whose code that reading does
// not follow would be refused by them, or read wrongly. Empty, or why.
std::string check_bound_table(const Call& call, const Linked& p, const std::vector<uint8_t>& exe) {
    auto it = p.symbols.find("__resource_table");
    if (it == p.symbols.end()) return {};  // a program without resources
    resource_table::ResourceSet set;
    uint32_t found = 0;
    const resource_table::Error error =
        resource_table::read_exe(exe.data(), static_cast<uint32_t>(exe.size()), set, found);
    if (error != resource_table::Error::none)
        return call.image + ": the host readers refuse it: " + resource_table::describe(error) +
               " (the table is at " + std::to_string(it->second.address) + ")";
    if (found != it->second.address)
        return call.image + ": the host readers find the resource table at " +
               std::to_string(found) + ", the linker put it at " +
               std::to_string(it->second.address);
    return {};
}

void print_sizes(const std::string& out, const Linked& p, uint32_t resource_bytes) {
    const uint32_t code = p.text_end - p.text_start;
    const uint32_t initialised = p.layout.load_size - code;
    const uint32_t uninitialised = p.layout.bss_end - p.layout.load_size;
    std::printf(
        "%s: %u bytes: code %u, resources %u, other data %u (%u initialised, %u uninitialised); "
        "with the %u-byte stack the program takes %u of its segment's %u bytes\n",
        std::filesystem::path(out).filename().string().c_str(),
        static_cast<unsigned>(mz::header_size + p.layout.load_size), static_cast<unsigned>(code),
        static_cast<unsigned>(resource_bytes),
        static_cast<unsigned>(initialised + uninitialised - resource_bytes),
        static_cast<unsigned>(initialised - resource_bytes), static_cast<unsigned>(uninitialised),
        static_cast<unsigned>(p.layout.stack_top - p.stack_bottom),
        static_cast<unsigned>(p.layout.stack_top), static_cast<unsigned>(segment::size));
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = io::arguments(argc, argv);
    if (io::Program::asks_for_help(args)) return program.help();
    if (args.empty()) return program.usage();
    Call call;
    if (std::string e = parse_call(args, call); !e.empty()) return program.usage(e);
    if (std::string refusal =
            io::output_refusal(call.out, {call.image, call.symbols, call.disassembly});
        !refusal.empty())
        return program.fail(call.out, refusal);

    std::string image, symbol_text, listing;
    for (auto [path, text] : {std::pair{&call.image, &image},
                              {&call.symbols, &symbol_text},
                              {&call.disassembly, &listing}})
        if (std::string reason = io::read_input(*path, kMaxInput, *text); !reason.empty())
            return program.fail(*path, reason);

    Linked p;
    if (std::string e = lay_out(call, symbol_text, image.size(), p); !e.empty())
        return program.fail(e);
    if (!only_386_instructions(call, listing)) return io::exit_failure;
    mz::Header header;
    if (std::string e = mz::make_header(p.layout, header); !e.empty())
        return program.fail(call.image, e);
    mz::set_checksum(header, image);

    uint32_t resource_bytes = 0;
    for (const auto& name : call.resources) {
        auto it = p.symbols.find(name);
        if (it == p.symbols.end())
            return program.fail(call.symbols, "no resource named " + name + " in the program");
        resource_bytes += it->second.size;
    }

    const auto head = mz::encode(header);
    std::vector<std::uint8_t> exe(head.begin(), head.end());
    exe.insert(exe.end(), image.begin(), image.end());
    if (std::string e = check_bound_table(call, p, exe); !e.empty()) return program.fail(e);
    if (std::string reason = io::write_output(call.out, exe); !reason.empty())
        return program.fail(call.out, reason);
    print_sizes(call.out, p, resource_bytes);
    return 0;
}
