/*
 * Builds the header of a DOS MZ program and reads the nm and objdump listings that describe the
 * linked code. make_header checks a layout and fills a Header, set_checksum completes it, and
 * encode turns it into the file's first bytes. The checksum covers the encoded header, so it has
 * to be set after every other field and before the final encode. The listing readers work on text
 * alone and share no state with the header code. make_header and parse_symbols return an empty
 * string on success and the reason otherwise.
 */
#include "tools/mzexe/mz.h"

#include <set>
#include <sstream>

namespace mzexe {

namespace {

constexpr uint32_t page_size = 512;
constexpr uint32_t paragraph = 16;

// Rounds up: 32 bytes take 2 paragraphs, 33 take (33 + 15) / 16 = 3, and 0 take none.
uint32_t paragraphs_for(uint32_t bytes) {
    return (bytes + paragraph - 1) / paragraph;
}

std::string hex(uint32_t value) {
    std::ostringstream out;
    out << std::hex << std::uppercase << value << "h";
    return out.str();
}

}  // namespace

// The checks run in an order that leaves entry < load_size <= bss_end <= stack_top <=
// segment_size. The subtraction and the 16-bit casts below rely on it. `header` isn't touched when
// a check fails.
std::string make_header(const Layout& layout, Header& header) {
    if (layout.load_size == 0) return "the image is empty";
    if (layout.entry >= layout.load_size)
        return "the entry " + hex(layout.entry) + " lies outside the image";
    if (layout.bss_end < layout.load_size) return "the uninitialised data ends before the image";
    if (layout.stack_top < layout.bss_end)
        return "the stack's top " + hex(layout.stack_top) + " lies below the data";
    if (layout.stack_top % 2 != 0) return "the stack's top " + hex(layout.stack_top) + " is odd";
    // A top of exactly one segment is allowed: the stack then starts at its very end.
    if (layout.stack_top > segment_size)
        return "code, data and stack take " + std::to_string(layout.stack_top) +
               " bytes, more than one 64 KiB segment";

    const uint32_t file_size = header_size + layout.load_size;
    header = Header{};
    // The page count includes the partly filled last page, and a remainder of 0 means that page is
    // full. A file of 1000 bytes gives 2 pages and 488; one of 1024 gives 2 pages and 0.
    header.last_page_bytes = static_cast<uint16_t>(file_size % page_size);
    header.pages = static_cast<uint16_t>((file_size + page_size - 1) / page_size);
    header.header_paragraphs = header_size / paragraph;
    // DOS gives the load image whole paragraphs, so the extra starts at the
    // image's paragraph-rounded end; the stack's top is paragraph-aligned or
    // not, either way it is covered.
    header.min_extra =
        static_cast<uint16_t>(paragraphs_for(layout.stack_top) - paragraphs_for(layout.load_size));
    // All memory, as DOS's own linkers ask: the program gives back what it
    // doesn't keep.
    header.max_extra = 0xFFFF;
    // SS and CS count from the segment the image is loaded at. Both are 0, so code and stack share
    // that one segment and SP and IP can be plain offsets into the program.
    header.ss = 0;
    header.sp = static_cast<uint16_t>(layout.stack_top);  // 64 KiB wraps to 0, as SP does
    header.ip = static_cast<uint16_t>(layout.entry);
    header.cs = 0;
    // The size of the fourteen 16-bit fields that encode writes, so this points right behind them.
    header.relocation_offset = 28;
    return {};
}

// The list gives the order of the fields in the file, which must be kept whatever their order in
// Header. Words are stored low byte first: 1234h becomes 34h, 12h.
std::array<uint8_t, header_size> encode(const Header& header) {
    const uint16_t fields[] = {header.signature,
                               header.last_page_bytes,
                               header.pages,
                               header.relocations,
                               header.header_paragraphs,
                               header.min_extra,
                               header.max_extra,
                               header.ss,
                               header.sp,
                               header.checksum,
                               header.ip,
                               header.cs,
                               header.relocation_offset,
                               header.overlay};
    // Starts zeroed, so header bytes past the fourteen fields are 0 and add nothing to the
    // checksum.
    std::array<uint8_t, header_size> bytes{};
    size_t at = 0;
    for (uint16_t field : fields) {
        bytes[at++] = static_cast<uint8_t>(field);
        bytes[at++] = static_cast<uint8_t>(field >> 8);
    }
    return bytes;
}

namespace {

// Adds little-endian words to `sum`, dropping the carry beyond 16 bits. An odd last byte counts as
// a word with a zero high byte: 01 02 03 gives 0201h + 0003h = 0204h. Taking the sum so far lets
// word_sum go on from the header to the image.
uint16_t add_words(uint16_t sum, const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i < size; i += 2) {
        const uint16_t high = i + 1 < size ? bytes[i + 1] : 0;
        sum = static_cast<uint16_t>(sum + (bytes[i] | high << 8));
    }
    return sum;
}

}  // namespace

// Sums header and image as they would stand in the file, with whatever the checksum field holds at
// the time. After set_checksum the result is FFFFh.
uint16_t word_sum(const Header& header, std::string_view image) {
    // The header is an even number of bytes, so the image's words keep
    // their places in the file.
    const auto bytes = encode(header);
    const uint16_t sum = add_words(0, bytes.data(), bytes.size());
    return add_words(sum, reinterpret_cast<const uint8_t*>(image.data()), image.size());
}

void set_checksum(Header& header, std::string_view image) {
    // Cleared first, or an older checksum would be counted in the new one. If the rest sums to
    // 1234h, the field becomes EDCBh, and both together make FFFFh.
    header.checksum = 0;
    header.checksum = static_cast<uint16_t>(0xFFFF - word_sum(header, image));
}

namespace {

// Takes digits of either case and no prefix. Eight digits at most fit 32 bits, so the shift loses
// nothing: "1a2" goes 1, 26, 418. On failure `value` may hold the digits read so far, so use it
// only after true.
bool parse_hex(const std::string& text, uint32_t& value) {
    if (text.empty() || text.size() > 8) return false;
    value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    return true;
}

}  // namespace

// Tells nm's line forms apart by the number of words and the place of the one-letter type. Blank
// lines are skipped, and the first line of another form ends the reading, with the symbols before
// it already appended.
std::string parse_symbols(const std::string& text, std::vector<Symbol>& symbols) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string w; fields >> w;)
            f.push_back(w);
        if (f.empty()) continue;
        Symbol s;
        bool ok = true;
        if (f.size() == 2 && f[0].size() == 1) {  // "U name": no address
            s.type = f[0][0];
            s.name = f[1];
        } else if (f.size() == 3 && f[1].size() == 1) {
            // A line without a size leaves Symbol's own default in `size`.
            ok = parse_hex(f[0], s.address);
            s.type = f[1][0];
            s.name = f[2];
            s.defined = true;
        } else if (f.size() == 4 && f[2].size() == 1) {
            // Address first, then size: "00000100 00000020 T f" is 32 bytes at 256.
            ok = parse_hex(f[0], s.address) && parse_hex(f[1], s.size);
            s.type = f[2][0];
            s.name = f[3];
            s.defined = true;
        } else {
            ok = false;
        }
        if (!ok) return "unreadable symbol line \"" + line + "\"";
        // nm marks undefined symbols with U, and weak ones without a definition with w or v. The
        // capitals W and V are defined weak symbols and stay as they are.
        if (s.type == 'U' || s.type == 'w' || s.type == 'v') s.defined = false;
        symbols.push_back(s);
    }
    return {};
}

// Keeps the listing's order and any repeats; weak symbols left without a definition are among
// them.
std::vector<std::string> undefined_symbols(const std::vector<Symbol>& symbols) {
    std::vector<std::string> names;
    for (const Symbol& s : symbols)
        if (!s.defined) names.push_back(s.name);
    return names;
}

namespace {

// The 80386's instructions as objdump names them in Intel syntax, with the
// operand-size forms it prints for 16-bit code (pushd, retd, ...). The x87
// is left out on purpose: the intro uses no floating point, and a 386 needn't
// have a coprocessor.
const std::set<std::string>& i386_mnemonics() {
    // A name missing here is reported by non_386_instructions, so a form that objdump prints
    // differently has to be added.
    static const std::set<std::string> names = {
        "aaa",    "aad",   "aam",    "aas",    "adc",    "add",   "and",   "arpl",   "bound",
        "bsf",    "bsr",   "bt",     "btc",    "btr",    "bts",   "call",  "calld",  "callw",
        "cbw",    "cdq",   "clc",    "cld",    "cli",    "clts",  "cmc",   "cmp",    "cmps",
        "cwd",    "cwde",  "daa",    "das",    "dec",    "div",   "enter", "enterd", "enterw",
        "hlt",    "idiv",  "imul",   "in",     "inc",    "ins",   "int",   "int3",   "into",
        "iret",   "iretd", "iretw",  "ja",     "jae",    "jb",    "jbe",   "jcxz",   "je",
        "jecxz",  "jg",    "jge",    "jl",     "jle",    "jmp",   "jmpd",  "jmpw",   "jne",
        "jno",    "jnp",   "jns",    "jo",     "jp",     "js",    "lahf",  "lar",    "lds",
        "lea",    "leave", "leaved", "leavew", "les",    "lfs",   "lgdt",  "lgdtd",  "lgdtw",
        "lgs",    "lidt",  "lidtd",  "lidtw",  "lldt",   "lmsw",  "lods",  "loop",   "loope",
        "loopne", "lsl",   "lss",    "ltr",    "mov",    "movs",  "movsx", "movzx",  "mul",
        "neg",    "nop",   "not",    "or",     "out",    "outs",  "pop",   "popa",   "popad",
        "popaw",  "popd",  "popf",   "popfd",  "popfw",  "popw",  "push",  "pusha",  "pushad",
        "pushaw", "pushd", "pushf",  "pushfd", "pushfw", "pushw", "rcl",   "rcr",    "ret",
        "retd",   "retf",  "retfd",  "retfw",  "retw",   "rol",   "ror",   "sahf",   "sal",
        "sar",    "sbb",   "scas",   "seta",   "setae",  "setb",  "setbe", "sete",   "setg",
        "setge",  "setl",  "setle",  "setne",  "setno",  "setnp", "setns", "seto",   "setp",
        "sets",   "sgdt",  "sgdtd",  "sgdtw",  "shl",    "shld",  "shr",   "shrd",   "sidt",
        "sidtd",  "sidtw", "sldt",   "smsw",   "stc",    "std",   "sti",   "stos",   "str",
        "sub",    "test",  "verr",   "verw",   "xchg",   "xlat",  "xor",
    };
    return names;
}

// Prefixes objdump prints as words of their own before the instruction.
const std::set<std::string>& prefixes() {
    static const std::set<std::string> names = {
        "rep",    "repz",   "repnz", "repe", "repne", "lock", "data16", "data32",
        "addr16", "addr32", "cs",    "ds",   "es",    "fs",   "gs",     "ss",
    };
    return names;
}

// True for pairs of lower-case hex digits with one space between, as in "0f 1f 00". A mnemonic
// made of hex letters fails at its third character, which isn't a space: "add".
bool is_byte_run(const std::string& text) {
    if (text.empty()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool hex_digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        if (i % 3 == 2 ? c != ' ' : !hex_digit) return false;
    }
    return true;
}

}  // namespace

// Returns the offending lines whole and in order. Judged by the mnemonic alone: operands, and so
// the registers used, aren't looked at.
std::vector<std::string> non_386_instructions(const std::string& listing) {
    std::vector<std::string> found;
    std::istringstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
        // An instruction line: "  1a2:\t<bytes>\t<mnemonic> <operands>", the
        // bytes column absent with --no-show-raw-insn.
        const size_t colon = line.find(":\t");
        if (colon == std::string::npos) continue;
        const std::string address = line.substr(0, colon);
        // Labels and headings have no address of hex digits and spaces before a colon and tab, so
        // they drop out here or just above.
        if (address.find_first_not_of(" 0123456789abcdef") != std::string::npos) continue;
        const size_t first_tab = colon + 1;
        // The last tab comes before the mnemonic with or without the bytes column. If it is also
        // the first, the line has one column: an instruction without bytes, or a run of bytes
        // alone.
        const size_t tab = line.rfind('\t');
        const std::string text = line.substr(tab + 1);
        // With raw bytes shown, a long instruction's bytes go on over a second
        // line that holds only bytes.
        if (tab == first_tab && is_byte_run(text)) continue;
        std::istringstream words(text);
        // Skips prefixes and judges the first other word, then stops: "rep movs" is judged by
        // movs. A line holding nothing but prefixes isn't reported.
        for (std::string word; words >> word;) {
            if (prefixes().count(word) != 0) continue;
            if (i386_mnemonics().count(word) == 0) found.push_back(line);
            break;
        }
    }
    return found;
}

}  // namespace mzexe
