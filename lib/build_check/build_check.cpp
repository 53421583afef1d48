#include "lib/build_check/build_check.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

#include "resources/executable.h"

namespace build_check {

namespace {

std::string hex(uint32_t value) {
    std::ostringstream out;
    out << std::hex << std::uppercase << value << "h";
    return out.str();
}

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
            ok = parse_hex(f[0], s.address);
            s.type = f[1][0];
            s.name = f[2];
            s.defined = true;
        } else if (f.size() == 4 && f[2].size() == 1) {
            ok = parse_hex(f[0], s.address) && parse_hex(f[1], s.size);
            s.type = f[2][0];
            s.name = f[3];
            s.defined = true;
        } else {
            ok = false;
        }
        if (!ok) return "unreadable symbol line \"" + line + "\"";
        if (s.type == 'U' || s.type == 'w' || s.type == 'v') s.defined = false;
        symbols.push_back(s);
    }
    return {};
}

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
        if (address.find_first_not_of(" 0123456789abcdef") != std::string::npos) continue;
        const size_t first_tab = colon + 1;
        const size_t tab = line.rfind('\t');
        const std::string text = line.substr(tab + 1);
        // With raw bytes shown, a long instruction's bytes go on over a second
        // line that holds only bytes.
        if (tab == first_tab && is_byte_run(text)) continue;
        std::istringstream words(text);
        for (std::string word; words >> word;) {
            if (prefixes().count(word) != 0) continue;
            if (i386_mnemonics().count(word) == 0) found.push_back(line);
            break;
        }
    }
    return found;
}

}  // namespace build_check

namespace build_check {

namespace {

struct Instruction {
    uint32_t address = 0;
    std::string mnemonic;       // prefixes skipped
    std::string operands;       // as objdump prints them, symbolic targets included
    bool sized_prefix = false;  // a data16/data32 prefix in front
    std::string line;
};

struct Listing {
    std::vector<Instruction> code;          // in address order
    std::map<uint32_t, size_t> at;          // address -> index into code
    std::map<uint32_t, std::string> names;  // labels objdump printed
};

Listing parse_listing(const std::string& text) {
    Listing l;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // A label: "0000002b <name>:".
        if (!line.empty() && line.back() == ':' && line.find(" <") != std::string::npos) {
            uint32_t address = 0;
            const size_t space = line.find(" <");
            if (parse_hex(line.substr(0, space), address))
                l.names[address] = line.substr(space + 2, line.size() - space - 4);
            continue;
        }
        const size_t colon = line.find(":\t");
        if (colon == std::string::npos) continue;
        std::string address_text = line.substr(0, colon);
        address_text.erase(0, address_text.find_first_not_of(' '));
        Instruction ins;
        if (!parse_hex(address_text, ins.address)) continue;
        ins.line = line;
        std::istringstream words(line.substr(line.rfind('\t') + 1));
        std::string word;
        while (words >> word && prefixes().count(word) != 0)
            if (word == "data16" || word == "data32") ins.sized_prefix = true;
        ins.mnemonic = word;
        std::getline(words, ins.operands);
        ins.operands.erase(0, ins.operands.find_first_not_of(' '));
        while (!ins.operands.empty() && ins.operands.back() == ' ')
            ins.operands.pop_back();
        l.at[ins.address] = l.code.size();
        l.code.push_back(ins);
    }
    return l;
}

// The first operand, or the whole operand text when there is one.
std::string first_operand(const std::string& operands) {
    return operands.substr(0, operands.find(','));
}

bool is_register32(const std::string& r) {
    static const std::set<std::string> names = {"eax", "ebx", "ecx", "edx",
                                                "esi", "edi", "ebp", "esp"};
    return names.count(r) != 0;
}

bool is_register16(const std::string& r) {
    static const std::set<std::string> names = {"ax", "bx", "cx", "dx", "si", "di", "bp",
                                                "sp", "cs", "ds", "es", "fs", "gs", "ss"};
    return names.count(r) != 0;
}

// A direct branch or call target: "4a6 <intro_main>" or "51 <f+0x26>".
bool direct_target(const std::string& operands, uint32_t& target) {
    const size_t space = operands.find(' ');
    return space != std::string::npos && operands.compare(space, 2, " <") == 0 &&
           parse_hex(operands.substr(0, space), target);
}

bool parse_number(const std::string& text, uint32_t& value) {
    if (text.rfind("0x", 0) == 0) return parse_hex(text.substr(2), value);
    // Digits only, and a value that fits: one past 32 bits is no number the
    // walk could follow.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// The stack instructions an operand-size prefix would make push or pop a
// size other than their mnemonic's.
bool is_stack_instruction(const std::string& m) {
    return m == "push" || m == "pop" || m == "pushd" || m == "popd" || m == "pushw" ||
           m == "popw" || m.rfind("pusha", 0) == 0 || m.rfind("popa", 0) == 0 ||
           m.rfind("pushf", 0) == 0 || m.rfind("popf", 0) == 0 || m.rfind("call", 0) == 0 ||
           m.rfind("ret", 0) == 0;
}

// Each step of the walk returns an empty string, or why the listing can't be
// followed; the first reason found is the one reported.
class StackWalk {
public:
    StackWalk(const Listing& listing, const StackBudget& budget)
        : listing_(listing), budget_(budget) {}

    struct Result {
        uint32_t own = 0, calls = 0;
        std::string deepest;  // where `calls` is reached
    };

    // The deepest the function at `entry` takes the stack below its entry
    // stack pointer (its own return address not counted).
    std::string function(uint32_t entry, Result& result) {
        if (auto it = done_.find(entry); it != done_.end()) {
            result = it->second;
            return {};
        }
        if (active_.count(entry) != 0) return "recursion through " + name(entry);
        active_.insert(entry);
        std::string error = walk(entry, result);
        active_.erase(entry);
        if (error.empty()) done_[entry] = result;
        return error;
    }

private:
    // One function's walk: the deepest stack seen at each of its
    // instructions, those still to follow, and what it has found so far.
    struct Path {
        uint32_t entry;
        Result& result;
        std::map<size_t, uint32_t> depth;
        std::vector<size_t> work;
    };

    // What an instruction leaves: the stack's depth after it, and whether
    // control runs on to the next one.
    struct Effect {
        uint32_t depth;
        bool falls_through = true;
    };

    std::string name(uint32_t address) const {
        auto it = listing_.names.find(address);
        return it != listing_.names.end() ? it->second : hex(address);
    }

    static std::string at(const Instruction& ins, const std::string& why) {
        return why + ": " + ins.line;
    }

    bool is_function(uint32_t address) const {
        return calls_.count(address) != 0 || listing_.names.count(address) != 0;
    }

    // Queues `index` if it is reached deeper than before; false past the
    // segment, where a loop that keeps pushing would go.
    static bool reach(Path& p, size_t index, uint32_t d) {
        auto it = p.depth.find(index);
        if (it != p.depth.end() && it->second >= d) return true;
        if (d > segment::size) return false;
        p.depth[index] = d;
        p.work.push_back(index);
        return true;
    }

    static void note(Path& p, uint32_t own, uint32_t calls, const std::string& where) {
        p.result.own = std::max(p.result.own, own);
        if (calls > p.result.calls || p.result.deepest.empty()) {
            p.result.calls = std::max(p.result.calls, calls);
            p.result.deepest = where;
        }
    }

    std::string walk(uint32_t entry, Result& result) {
        if (listing_.at.count(entry) == 0) return "no instruction at " + hex(entry);
        Path p{entry, result, {}, {}};
        reach(p, listing_.at.at(entry), 0);
        note(p, 0, 0, name(entry));
        while (!p.work.empty()) {
            const size_t index = p.work.back();
            p.work.pop_back();
            if (std::string error = step(p, index); !error.empty()) return error;
        }
        return {};
    }

    // The instruction at `index`: what it does to the stack, then where
    // control goes after it.
    std::string step(Path& p, size_t index) {
        const Instruction& ins = listing_.code[index];
        Effect effect{p.depth[index]};
        if (std::string error = effect_of(p, ins, effect); !error.empty()) return error;
        note(p, effect.depth, effect.depth, name(p.entry) + " at " + hex(ins.address));
        if (!effect.falls_through) return {};
        if (index + 1 >= listing_.code.size()) return {};  // the code ends here
        const Instruction& next = listing_.code[index + 1];
        if (next.address != p.entry && is_function(next.address)) {
            // Running on into the next function: after an interrupt that
            // does not return, say; counted as if it were entered.
            return enter(p, ins, next.address, effect.depth);
        }
        if (!reach(p, index + 1, effect.depth)) return at(ins, "a loop that keeps pushing");
        return {};
    }

    // `ins`, reached with `effect.depth` bytes pushed, changes `effect`.
    std::string effect_of(Path& p, const Instruction& ins, Effect& effect) {
        const std::string& m = ins.mnemonic;
        const std::string dest = first_operand(ins.operands);
        const uint32_t d = effect.depth;
        if (is_stack_instruction(m) && ins.sized_prefix)
            return at(ins, "an operand-size prefix on a stack instruction");

        if (m == "push" || m == "pushd" || m == "pushw" || m == "pop" || m == "popd" ||
            m == "popw") {
            uint32_t size = 2;
            if (m.back() == 'd' || is_register32(dest) || dest.rfind("DWORD PTR", 0) == 0)
                size = 4;
            else if (m.back() != 'w' && !is_register16(dest) && dest.rfind("WORD PTR", 0) != 0 &&
                     dest.rfind("0x", 0) != 0)
                return at(ins, "a push or pop of unknown size");
            return push_or_pop(ins, size, effect);
        }
        if (m == "pushad" || m == "pushaw" || m == "pusha" || m == "popad" || m == "popaw" ||
            m == "popa")
            return push_or_pop(ins, m.back() == 'd' ? 32 : 16, effect);
        if (m == "pushf" || m == "pushfw" || m == "pushfd" || m == "popf" || m == "popfw" ||
            m == "popfd")
            return push_or_pop(ins, m.back() == 'd' ? 4 : 2, effect);
        if ((m == "sub" || m == "add") && (dest == "esp" || dest == "sp")) {
            uint32_t amount = 0;
            if (!parse_number(ins.operands.substr(ins.operands.find(',') + 1), amount))
                return at(ins, "a change of the stack pointer by a register");
            if (m == "add" && d < amount) return at(ins, "the stack pointer raised past the entry");
            effect.depth = m == "sub" ? d + amount : d - amount;
            return {};
        }
        if (m == "calld" || m == "callw" || m == "call") return call(p, ins, d);
        if (m == "int") return interrupt(p, ins, d);
        if (m.rfind("ret", 0) == 0 || m.rfind("iret", 0) == 0) {
            if (d != 0)
                return at(ins, "a return with " + std::to_string(d) + " bytes still pushed");
            effect.falls_through = false;
            return {};
        }
        if (m == "jmp" || m == "jmpw" || m == "jmpd" || (m[0] == 'j') || m.rfind("loop", 0) == 0) {
            effect.falls_through = m.rfind("jmp", 0) != 0;
            return branch(p, ins, d);
        }
        if (m == "enter" || m == "leave" || m == "lss" ||
            ((dest == "esp" || dest == "sp" || dest == "ss") &&
             !(m == "movzx" && ins.operands == "esp,sp") && m != "cmp" && m != "test"))
            return at(ins, "a change of the stack pointer that can't be followed");
        return {};
    }

    // A push adds `size` bytes; a pop takes them, and only what was pushed.
    static std::string push_or_pop(const Instruction& ins, uint32_t size, Effect& effect) {
        if (ins.mnemonic[1] == 'u') {
            effect.depth += size;
            return {};
        }
        if (effect.depth < size) return at(ins, "a pop of what the function did not push");
        effect.depth -= size;
        return {};
    }

    // A direct call: the callee's depth on top of the return address.
    std::string call(Path& p, const Instruction& ins, uint32_t d) {
        uint32_t target = 0;
        if (!direct_target(ins.operands, target)) return at(ins, "an indirect call");
        calls_.insert(target);
        const uint32_t return_address = ins.mnemonic == "calld" ? 4 : 2;
        Result callee;
        if (std::string error = function(target, callee); !error.empty()) return error;
        note(p, d + return_address + callee.own, d + return_address + callee.calls,
             name(p.entry) + " > " + callee.deepest);
        return {};
    }

    // A service call: its frame and budget, from the budget's table.
    std::string interrupt(Path& p, const Instruction& ins, uint32_t d) {
        uint32_t number = 0;
        if (!parse_number(ins.operands, number)) return at(ins, "an unreadable int");
        const auto service = std::find_if(budget_.services.begin(), budget_.services.end(),
                                          [&](const auto& s) { return s.first == number; });
        if (service == budget_.services.end())
            return at(ins, "an interrupt without a stack budget");
        note(p, d, d + budget_.interrupt_frame + service->second,
             name(p.entry) + ": int " + hex(number) + " at " + hex(ins.address));
        return {};
    }

    // A jump or loop: into another function, or on within this one.
    std::string branch(Path& p, const Instruction& ins, uint32_t d) {
        uint32_t target = 0;
        if (!direct_target(ins.operands, target)) return at(ins, "an indirect jump");
        if (target != p.entry && is_function(target)) return enter(p, ins, target, d);
        if (listing_.at.count(target) == 0) return at(ins, "a jump out of the code");
        if (!reach(p, listing_.at.at(target), d)) return at(ins, "a loop that keeps pushing");
        return {};
    }

    // Control reaching another function's first instruction, by a jump or
    // by running on: that function's depth on top of this one's.
    std::string enter(Path& p, const Instruction& ins, uint32_t target, uint32_t d) {
        Result callee;
        if (std::string error = function(target, callee); !error.empty()) return error;
        note(p, d + callee.own, d + callee.calls,
             name(p.entry) + " > " + callee.deepest + " (from " + hex(ins.address) + ")");
        return {};
    }

    const Listing& listing_;
    const StackBudget& budget_;
    std::set<uint32_t> calls_;
    std::set<uint32_t> active_;
    std::map<uint32_t, Result> done_;
};

}  // namespace

StackDepth stack_depth(const std::string& listing, uint32_t entry, const StackBudget& budget) {
    const Listing parsed = parse_listing(listing);
    StackWalk walk(parsed, budget);
    StackWalk::Result result;
    StackDepth depth;
    if (depth.error = walk.function(entry, result); !depth.error.empty()) return depth;
    depth.own = result.own;
    depth.calls = result.calls;
    depth.worst = result.calls + budget.hardware;
    depth.deepest = result.deepest;
    return depth;
}

}  // namespace build_check
