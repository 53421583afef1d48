// How every program tells a wrong call, a failure and its help, so that a
// sysop at a prompt and a developer reading a build log see one shape:
//
//   usage: SYNOPSIS                 the call is wrong: on stderr, exit 2;
//   usage: SYNOPSIS; REASON           with what was wrong when it is known
//   PROGRAM: FILE[:LINE]: REASON    the work failed: on stderr, exit 1
//   PROGRAM: REASON                   (a failure that concerns no file)
//   --help or -h                    the usage line and notes on stdout, exit 0
//
// The reasons that several programs give (an unknown option, an output that
// is an input, a folder that is not there, ...) are worded here, once.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace io {

inline constexpr int exit_failure = 1;
inline constexpr int exit_usage = 2;

class Program {
public:
    // `synopsis`: the one line after "usage: ", the program's name first;
    // `notes`: what --help prints below it (lines ending in '\n'), if any.
    constexpr Program(const char* name, const char* synopsis, const char* notes = "")
        : name_(name), synopsis_(synopsis), notes_(notes) {}

    const char* name() const { return name_; }

    // The usage line on stderr, with `reason` after it when given; exit_usage.
    int usage(const std::string& reason = {}) const;
    // "PROGRAM: SUBJECT: REASON" on stderr; exit_failure.
    int fail(const std::string& subject, const std::string& reason) const;
    // "PROGRAM: MESSAGE", for a message that names its file itself (a
    // converter's "file:line: reason") or concerns none; exit_failure.
    int fail(const std::string& message) const;
    // The usage line and the notes on stdout; 0.
    int help() const;

    // Whether the arguments (the program's name left out) are just --help or -h.
    static bool asks_for_help(const std::vector<std::string>& args);

private:
    const char* name_;
    const char* synopsis_;
    const char* notes_;
};

// The arguments after the program's name. Every program reads its call
// through this, which also makes a write past the file-size limit fail
// with a message (ignore_file_size_signal) rather than kill it.
std::vector<std::string> arguments(int argc, char** argv);

// --- What was wrong with a call, for Program::usage ---------------------------
std::string unknown_option(const std::string& arg);       // unknown option '--x'
std::string unknown_command(const std::string& arg);      // unknown command 'x'
std::string unexpected_argument(const std::string& arg);  // unexpected argument 'x'
std::string needs_value(const std::string& option);       // --x needs a value
std::string given_twice(const std::string& option);       // --x is given twice
std::string required(const std::string& option);          // --x is required
std::string empty_value(const std::string& what);         // --x is an empty argument
std::string missing_argument(const std::string& what);    // DIR is missing
// An argument of the form "-x" or "--x": an option, not a file name.
bool is_option(const std::string& arg);

// Reads "NAME VALUE" pairs whose names are in `names`, each given at most
// once. Empty, or what was wrong (for Program::usage).
std::string read_options(const std::vector<std::string>& args,
                         std::initializer_list<std::string_view> names,
                         std::map<std::string, std::string>& values);

// The positional arguments of a command, named as its usage names them
// ("FONT.txt", "OUT.bin"): empty when `given` holds one value for each, none
// of them an option or empty; else what is wrong, for Program::usage, of the
// first at fault: "unknown option '--x'", "unexpected argument 'x'", "OUT.bin
// is missing", "FONT.txt is an empty argument".
std::string check_positionals(const std::vector<std::string>& given,
                              std::initializer_list<const char*> names);

// The first of read_options' `values` that is empty, as empty_value says
// it; empty when none is. `allowed` may be empty.
std::string empty_option(const std::map<std::string, std::string>& values,
                         std::initializer_list<std::string_view> allowed = {});

// --- Numbers as typed ---------------------------------------------------------
// Strict: digits alone (a decimal number: with at most one '.' between
// digits), no sign, space, exponent or leading '+', and inside the range; a
// value past it is refused, never clamped. Each returns an empty string with
// `out` set, or the reason for Program::usage, naming `what` (an option,
// say): "--crop: '5x' is not a whole number from 0 to 100".
std::string read_whole_number(const std::string& what, const std::string& text, long long min,
                              long long max, long long& out);
std::string read_decimal(const std::string& what, const std::string& text, double min, double max,
                         double& out);

// --- The refusals every program that writes files shares ---------------------

// Why `output` may not be written, checked before anything is read or made:
// it is one of `inputs` (under whatever name: "is the input IN; not
// overwritten"), or its folder does not exist or takes no files (see
// folder_fault). Empty when nothing stands in the way.
std::string output_refusal(const std::string& output,
                           std::initializer_list<std::string> inputs = {});
std::string output_refusal(const std::string& output, const std::vector<std::string>& inputs);

// Why no file can be made at `path`: "the folder F does not exist", "F is not
// a folder" or "the folder F is read-only", F as the path spells it. Empty
// for a folder that takes files, and for a device or FIFO, written straight
// through.
std::string folder_fault(const std::string& path);

// Makes the folder `dir` to write files into if it is not there, when the
// folder it goes in is. Empty, or why not (without the path).
std::string ready_folder(const std::string& dir);

}  // namespace io
