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
// don't fit one 64 KiB segment. On success it prints the sizes of the code,
// the named resources and the other data.
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "lib/io/output_file.h"
#include "lib/mz/mz.h"

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "intro-mzexe: %s\n", message.c_str());
    return 1;
}

// Far beyond a 64 KiB program and its listings; a mistaken /dev/zero ends.
constexpr std::size_t kMaxInput = std::size_t{64} << 20;

bool read_file(const std::string& path, std::string& out, std::string& reason) {
    if (tool_io::read_input(path, kMaxInput, out, reason)) return true;
    reason = "cannot read " + path + ": " + reason;
    return false;
}

std::vector<std::string> split_commas(const std::string& text) {
    std::vector<std::string> names;
    std::istringstream in(text);
    for (std::string name; std::getline(in, name, ',');)
        if (!name.empty()) names.push_back(name);
    return names;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::printf(
            "usage: intro-mzexe --image BIN --symbols NM --disassembly DIS [--resources A,B] "
            "--out EXE\n"
            "An --out that is an input is refused; a symbolic link's target is replaced; a\n"
            "device or FIFO is written straight through.\n");
        return 0;
    }
    std::map<std::string, std::string> args;
    for (int i = 1; i < argc; i += 2) {
        const std::string key = argv[i];
        if (key != "--image" && key != "--symbols" && key != "--disassembly" &&
            key != "--resources" && key != "--out")
            return fail("unknown argument \"" + key + "\"");
        if (i + 1 >= argc) return fail(key + " needs a value");
        if (!args.emplace(key, argv[i + 1]).second) return fail(key + " is given twice");
    }
    for (const char* key : {"--image", "--symbols", "--disassembly", "--out"})
        if (args.count(key) == 0)
            return fail(std::string("missing ") + key +
                        " (usage: --image BIN --symbols NM --disassembly DIS"
                        " [--resources A,B] --out EXE)");

    for (const char* key : {"--image", "--symbols", "--disassembly"})
        if (tool_io::same_file(args[key], args["--out"]))
            return fail("--out " + args["--out"] + " is the " + key + " file; not overwritten");
    std::string image, symbol_text, listing, reason;
    if (!read_file(args["--image"], image, reason) ||
        !read_file(args["--symbols"], symbol_text, reason) ||
        !read_file(args["--disassembly"], listing, reason))
        return fail(reason);

    std::vector<mzexe::Symbol> symbols;
    if (std::string error = mzexe::parse_symbols(symbol_text, symbols); !error.empty())
        return fail(args["--symbols"] + ": " + error);
    if (auto undefined = mzexe::undefined_symbols(symbols); !undefined.empty()) {
        std::string names;
        for (const auto& n : undefined)
            names += " " + n;
        return fail("symbols left undefined:" + names);
    }
    std::map<std::string, mzexe::Symbol> by_name;
    for (const auto& s : symbols)
        by_name[s.name] = s;
    auto address = [&](const char* name, uint32_t& value) {
        auto it = by_name.find(name);
        if (it == by_name.end()) return false;
        value = it->second.address;
        return true;
    };

    mzexe::Layout layout;
    uint32_t load_end = 0, text_start = 0, text_end = 0, stack_bottom = 0;
    for (auto [name, field] : {std::pair<const char*, uint32_t*>{"_start", &layout.entry},
                               {"__load_end", &load_end},
                               {"__bss_end", &layout.bss_end},
                               {"__stack_bottom", &stack_bottom},
                               {"__stack_top", &layout.stack_top},
                               {"__text_start", &text_start},
                               {"__text_end", &text_end}})
        if (!address(name, *field))
            return fail(std::string("the symbols have no ") + name + " (not linked with dos.ld?)");
    layout.load_size = static_cast<uint32_t>(image.size());
    if (load_end != layout.load_size)
        return fail("the image is " + std::to_string(image.size()) +
                    " bytes but its data ends at " + std::to_string(load_end));

    if (auto bad = mzexe::non_386_instructions(listing); !bad.empty()) {
        for (const auto& line : bad)
            std::fprintf(stderr, "intro-mzexe: not an 80386 instruction: %s\n", line.c_str());
        return fail(std::to_string(bad.size()) + " instructions need more than an 80386");
    }

    mzexe::Header header;
    if (std::string error = mzexe::make_header(layout, header); !error.empty()) return fail(error);
    mzexe::set_checksum(header, image);

    uint32_t resource_bytes = 0;
    for (const auto& name : split_commas(args["--resources"])) {
        auto it = by_name.find(name);
        if (it == by_name.end()) return fail("no resource named " + name + " in the program");
        resource_bytes += it->second.size;
    }

    const std::string out = args["--out"];
    const auto head = mzexe::encode(header);
    std::vector<std::uint8_t> exe(head.begin(), head.end());
    exe.insert(exe.end(), image.begin(), image.end());
    if (!tool_io::write_output(out, exe, reason))
        return fail("cannot write " + out + ": " + reason);

    const uint32_t code = text_end - text_start;
    const uint32_t initialised = layout.load_size - code;
    const uint32_t uninitialised = layout.bss_end - layout.load_size;
    std::printf(
        "%s: %u bytes: code %u, resources %u, other data %u (%u initialised, %u uninitialised); "
        "with the %u-byte stack the program takes %u of its segment's 65536 bytes\n",
        std::filesystem::path(out).filename().string().c_str(),
        static_cast<unsigned>(mzexe::header_size + layout.load_size), static_cast<unsigned>(code),
        static_cast<unsigned>(resource_bytes),
        static_cast<unsigned>(initialised + uninitialised - resource_bytes),
        static_cast<unsigned>(initialised - resource_bytes), static_cast<unsigned>(uninitialised),
        static_cast<unsigned>(layout.stack_top - stack_bottom),
        static_cast<unsigned>(layout.stack_top));
    return 0;
}
