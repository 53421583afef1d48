/*
 * Checks what a command line gave and words what is wrong with it. Most functions here that return
 * a string follow one convention: an empty string means the check passed, anything else is the
 * reason, which a caller can hand to Program's usage or fail. Those two print it on stderr and
 * return the exit code without ending the process, so the caller still has to return that code.
 * read_options fills the map that empty_option then looks through, and the number readers set
 * their result only on success. The folder checks at the end ask the file system, and only
 * ready_folder changes it.
 */
#include "lib/io/program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/io/output_file.h"

namespace io {

int Program::usage(const std::string& reason) const {
    std::fprintf(stderr, "usage: %s%s%s\n", synopsis_, reason.empty() ? "" : "; ", reason.c_str());
    return exit_usage;
}

int Program::fail(const std::string& subject, const std::string& reason) const {
    return fail(subject + ": " + reason);
}

int Program::fail(const std::string& message) const {
    std::fprintf(stderr, "%s: %s\n", name_, message.c_str());
    return exit_failure;
}

int Program::help() const {
    // The notes follow the newline directly and get none of their own, so they have to end their
    // last line themselves.
    std::printf("usage: %s\n%s", synopsis_, notes_);
    return 0;
}

bool Program::asks_for_help(const std::vector<std::string>& args) {
    // Help counts only as the sole argument; "--help x" goes on to the ordinary checks.
    return args.size() == 1 && (args[0] == "--help" || args[0] == "-h");
}

std::vector<std::string> arguments(int argc, char** argv) {
    ignore_file_size_signal();
    // argc may be 0, and argv + 1 to argv + 0 would then be a backward range.
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

std::string unknown_option(const std::string& arg) {
    return "unknown option '" + arg + "'";
}

std::string unknown_command(const std::string& arg) {
    return "unknown command '" + arg + "'";
}

std::string unexpected_argument(const std::string& arg) {
    return "unexpected argument '" + arg + "'";
}

std::string needs_value(const std::string& option) {
    return option + " needs a value";
}

std::string given_twice(const std::string& option) {
    return option + " is given twice";
}

std::string required(const std::string& option) {
    return option + " is required";
}

std::string empty_value(const std::string& what) {
    return what + " is an empty argument";
}

namespace {

// False for empty text, which is how read_decimal comes to refuse "5." and ".5".
bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// A number as a message shows it: whole ones without a point.
std::string number_name(double value) {
    const auto whole = static_cast<long long>(value);
    if (static_cast<double>(whole) == value) return std::to_string(whole);
    std::string text = std::to_string(value);
    // std::to_string writes six decimals, so 0.5 arrives as "0.500000" and leaves as "0.5".
    text.erase(text.find_last_not_of('0') + 1);
    return text;
}

}  // namespace

std::string read_whole_number(const std::string& what, const std::string& text, long long min,
                              long long max, long long& out) {
    const std::string reason = what + ": '" + text + "' is not a whole number from " +
                               std::to_string(min) + " to " + std::to_string(max);
    if (!all_digits(text)) return reason;
    // Past max as soon as it has more digits than max has, before any overflow.
    const std::size_t first = text.find_first_not_of('0');
    // Leading zeros don't count: with a max of 100, "0007" has one digit that matters and goes on,
    // while "1000" has four against three and is refused.
    if (first != std::string::npos && text.size() - first > std::to_string(max).size())
        return reason;
    // Text of zeros alone has no first digit to cut from, and substr would throw on npos.
    const long long value = first == std::string::npos ? 0 : std::stoll(text.substr(first));
    if (value < min || value > max) return reason;
    out = value;
    return {};
}

std::string read_decimal(const std::string& what, const std::string& text, double min, double max,
                         double& out) {
    const std::string reason = what + ": '" + text + "' is not a number from " + number_name(min) +
                               " to " + number_name(max);
    const std::size_t point = text.find('.');
    // Without a point this is the whole text, as substr takes npos for the rest.
    const std::string_view whole = std::string_view(text).substr(0, point);
    if (!all_digits(whole)) return reason;
    // A second point, as in "1.2.3", falls into this part and fails as a non-digit.
    if (point != std::string::npos && !all_digits(std::string_view(text).substr(point + 1)))
        return reason;
    if (whole.size() > 15) return reason;  // far past any range a program takes
    const double value = std::stod(text);
    if (!(value >= min && value <= max)) return reason;
    out = value;
    return {};
}

std::string missing_argument(const std::string& what) {
    return what + " is missing";
}

std::string check_positionals(const std::vector<std::string>& given,
                              std::initializer_list<const char*> names) {
    // Options are looked for in the whole list first, so a mistyped one is named even when there
    // are also too many arguments.
    for (const std::string& a : given)
        if (is_option(a)) return unknown_option(a);
    if (given.size() > names.size()) return unexpected_argument(given[names.size()]);
    std::size_t i = 0;
    for (const char* name : names) {
        // Too many were refused above, so only a shortage is left; an empty argument is told
        // before a later missing one.
        if (i >= given.size()) return missing_argument(name);
        if (given[i++].empty()) return empty_value(name);
    }
    return {};
}

std::string empty_option(const std::map<std::string, std::string>& values,
                         std::initializer_list<std::string_view> allowed) {
    // The map is sorted, so the first at fault is first by name, not as typed.
    for (const auto& [option, value] : values) {
        bool may = false;
        for (const std::string_view a : allowed)
            may |= option == a;
        if (value.empty() && !may) return empty_value(option);
    }
    return {};
}

bool is_option(const std::string& arg) {
    // A lone "-" is not an option, but "-5" is.
    return arg.size() > 1 && arg[0] == '-';
}

std::string read_options(const std::vector<std::string>& args,
                         std::initializer_list<std::string_view> names,
                         std::map<std::string, std::string>& values) {
    // Names sit at even places. The value after one is taken unseen, so in "--a --b" the second is
    // the value of the first.
    for (std::size_t i = 0; i < args.size(); i += 2) {
        const std::string& name = args[i];
        bool known = false;
        for (const std::string_view n : names)
            known |= name == n;
        if (!known) return is_option(name) ? unknown_option(name) : unexpected_argument(name);
        if (i + 1 >= args.size()) return needs_value(name);
        // emplace keeps the value already there and reports false. A name the map held before the
        // call counts as given too.
        if (!values.emplace(name, args[i + 1]).second) return given_twice(name);
    }
    return {};
}

namespace {

// The folder a new file at `path` goes in, as the path spells it.
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // For "/x" the cut would leave an empty string, so the root is named outright.
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string folder_fault(const std::string& path) {
    std::string folder = folder_of(path);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        // Written straight through, or refused by write_output as a folder.
        if (!S_ISREG(st.st_mode)) return {};
        // A link's target is replaced beside the target.
        char resolved[PATH_MAX];
        // If the path can't be resolved, the folder as spelled is checked instead.
        if (::realpath(path.c_str(), resolved) != nullptr) folder = folder_of(resolved);
    }
    if (::stat(folder.c_str(), &st) != 0) {
        if (errno == ENOENT) return "the folder " + folder + " does not exist";
        if (errno == ENOTDIR) return folder + " is not a folder";
        return folder + ": " + std::strerror(errno);
    }
    if (!S_ISDIR(st.st_mode)) return folder + " is not a folder";
    // Only a refusal for permissions or a read-only file system counts here; other errors of
    // access are passed over.
    if (::access(folder.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS))
        return "the folder " + folder + " is read-only";
    return {};
}

std::string output_refusal(const std::string& output, std::initializer_list<std::string> inputs) {
    // The explicit vector picks the other overload; passing the list on would call this one again.
    return output_refusal(output, std::vector<std::string>(inputs));
}

std::string output_refusal(const std::string& output, const std::vector<std::string>& inputs) {
    for (const std::string& input : inputs)
        if (same_file(input, output)) return "is the input " + input + "; not overwritten";
    return folder_fault(output);
}

std::string ready_folder(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? "" : "not a folder";
    std::string trimmed = dir;
    // Without this, "out/new/" would give "out/new" as its own parent. The size check keeps "/"
    // whole.
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const std::string parent = folder_of(trimmed);
    if (::stat(parent.c_str(), &st) != 0) {
        if (errno == ENOENT) return "the folder " + parent + " does not exist";
        if (errno != ENOTDIR) return parent + ": " + std::strerror(errno);
    }
    // ENOTDIR also comes through to here, with st still zeroed, and so gets the same message.
    if (!S_ISDIR(st.st_mode)) return parent + " is not a folder";
    // Makes one level only, and the process's umask narrows the mode.
    if (::mkdir(dir.c_str(), 0777) != 0)
        return std::string("cannot make the folder: ") + std::strerror(errno);
    return {};
}

}  // namespace io
