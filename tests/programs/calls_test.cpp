// Every program through the same wrong calls and refusals, as a user makes
// them: a wrong call is the program's usage line on stderr (the one --help
// starts with) with what was wrong after it, exit 2; a failure is one line
// "PROGRAM: FILE: reason", exit 1, in the one wording every program shares;
// --help is the usage on stdout, exit 0. Nothing is written by a call that
// fails, and an input named as the output is left as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using testing_support::Output;
using testing_support::read_file;

// Runs each command-line program as a child process on the calls listed in kRows and compares its
// exit status and output with text built from the kind of call. The fixture gives every row a
// folder of its own and turns the tokens in its arguments into real paths there. The test lists
// that folder before and after the call, so a file written by a refused call shows up. The
// expected usage line isn't stored here but taken from the program's own --help, which ties the
// two together.
enum class Call {
    no_arguments,
    unknown_option,   // --bogus
    missing_value,    // an option last, without its value
    missing_input,    // MISSING, a file that is not there
    missing_folder,   // NOFOLDER/out, an output in a folder that is not there
    output_is_input,  // SAME, the input IN spelt another way
    folder_output,    // HERE, a folder (the test's own) named as the output file
    bad_value,        // a wrong call of another kind: the row's reason after the usage
    help,
};

// In the arguments: MISSING, NOFOLDER, OUT (a new file), IN (a copy of
// `input` in the test's folder), SAME (IN through "./"), HERE (the test's
// folder), RES/ (resources/),
// DOS/ (INTRO.EXE's build inputs: intro.bin, intro.sym, intro.dis).
struct Row {
    // The file name under PROGRAMS_DIR, and also the name the program must put in front of its
    // messages.
    const char* program;
    // Selects the expected status and message in the test; the arguments have to bring about
    // exactly that situation.
    Call call;
    // Each argument is replaced as a whole or by its prefix, so a token in the middle of an
    // argument stays as it is.
    Args args;
    const char* option = "";  // missing_value: the option without its value
    const char* input = "";   // output_is_input: the file IN copies, under RES/ or DOS/
    const char* label = "";   // told apart from another row of the same program and call
    const char* reason = "";  // bad_value: what the usage line says after it
};

// Fields left out at the end of a row are empty strings, so a row that needs only a label has ""
// for the fields before it. A second row with the same program and call must have a label, as test
// names have to differ. Files named a or b are never there: those rows expect the wrong value to
// be refused before a file is opened.
const Row kRows[] = {
    {"bbs-intro", Call::unknown_option, {"--bogus"}},
    {"bbs-intro", Call::missing_value, {"--exe"}, "--exe"},
    {"bbs-intro", Call::missing_input, {"MISSING"}},
    {"bbs-intro", Call::help, {"--help"}},

    // intro-term plays with no arguments and writes no file.
    {"intro-term", Call::unknown_option, {"--bogus"}},
    {"intro-term", Call::missing_value, {"--colours"}, "--colours"},
    {"intro-term", Call::missing_value, {"--size", "80x25", "--exe"}, "--exe", "", "Exe"},
    {"intro-term", Call::missing_input, {"MISSING"}},
    {"intro-term", Call::missing_input, {"--exe", "MISSING"}, "", "", "Exe"},
    {"intro-term", Call::help, {"--help"}},

    {"intro-record", Call::no_arguments, {}},
    {"intro-record", Call::unknown_option, {"--frames", "5", "--hashes", "--bogus"}},
    {"intro-record", Call::missing_value, {"--hashes", "--frames"}, "--frames"},
    {"intro-record", Call::missing_input, {"--frames", "5", "--hashes", "--exe", "MISSING"}},
    {"intro-record", Call::missing_folder, {"--frames", "5", "--out", "NOFOLDER/out"}},
    {"intro-record", Call::help, {"--help"}},

    {"intro-make", Call::no_arguments, {}},
    {"intro-make", Call::unknown_option, {"-o", "OUT", "--bogus", "x"}},
    {"intro-make", Call::missing_value, {"-o"}, "-o"},
    {"intro-make", Call::missing_input, {"-o", "OUT", "--pages", "MISSING"}},
    {"intro-make", Call::missing_folder, {"-o", "NOFOLDER/out"}},
    {"intro-make", Call::output_is_input, {"--pages", "IN", "-o", "SAME"}, "", "RES/pages.txt"},
    {"intro-make", Call::folder_output, {"-o", "HERE"}},
    {"intro-make", Call::missing_folder, {"--html", "NOFOLDER/out"}, "", "", "Html"},
    {"intro-make",
     Call::output_is_input,
     {"--pages", "IN", "--html", "SAME"},
     "",
     "RES/pages.txt",
     "Html"},
    {"intro-make", Call::folder_output, {"--html", "HERE"}, "", "", "Html"},
    // Nothing is written for -o either when --html is refused.
    {"intro-make", Call::folder_output, {"-o", "OUT", "--html", "HERE"}, "", "", "HtmlAndExe"},
    {"intro-make", Call::help, {"--help"}},

    {"intro-iff", Call::no_arguments, {}},
    {"intro-iff", Call::unknown_option, {"--bogus"}},
    {"intro-iff", Call::missing_input, {"check", "MISSING"}},
    {"intro-iff", Call::missing_folder, {"from-png", "RES/logo.png", "NOFOLDER/out"}},
    {"intro-iff", Call::output_is_input, {"to-png", "IN", "SAME"}, "", "RES/logo.iff"},
    {"intro-iff", Call::help, {"--help"}},

    {"intro-textconv", Call::no_arguments, {}},
    {"intro-textconv", Call::unknown_option, {"font", "--bogus", "RES/font.txt", "OUT"}},
    {"intro-textconv", Call::missing_value, {"pages", "--font"}, "--font"},
    {"intro-textconv", Call::missing_input, {"font", "MISSING", "OUT"}},
    {"intro-textconv", Call::missing_folder, {"font", "RES/font.txt", "NOFOLDER/out"}},
    {"intro-textconv", Call::output_is_input, {"font", "IN", "SAME"}, "", "RES/font.txt"},
    {"intro-textconv", Call::help, {"--help"}},

    {"intro-mzexe", Call::no_arguments, {}},
    {"intro-mzexe", Call::unknown_option, {"--image", "DOS/intro.bin", "--bogus", "x"}},
    {"intro-mzexe", Call::missing_value, {"--image", "DOS/intro.bin", "--out"}, "--out"},
    {"intro-mzexe",
     Call::missing_input,
     {"--image", "MISSING", "--symbols", "DOS/intro.sym", "--disassembly", "DOS/intro.dis", "--out",
      "OUT"}},
    {"intro-mzexe",
     Call::missing_folder,
     {"--image", "DOS/intro.bin", "--symbols", "DOS/intro.sym", "--disassembly", "DOS/intro.dis",
      "--out", "NOFOLDER/out"}},
    {"intro-mzexe",
     Call::output_is_input,
     {"--image", "IN", "--symbols", "DOS/intro.sym", "--disassembly", "DOS/intro.dis", "--out",
      "SAME"},
     "",
     "DOS/intro.bin"},
    {"intro-mzexe", Call::help, {"--help"}},

    {"intro-stack", Call::no_arguments, {}},
    {"intro-stack", Call::unknown_option, {"--bogus", "x"}},
    {"intro-stack", Call::missing_value, {"--min-margin", "0", "--out"}, "--out"},
    {"intro-stack",
     Call::missing_input,
     {"--disassembly", "MISSING", "--symbols", "DOS/intro.sym", "--min-margin", "0", "--out",
      "OUT"}},
    {"intro-stack",
     Call::missing_folder,
     {"--disassembly", "DOS/intro.dis", "--symbols", "DOS/intro.sym", "--min-margin", "0", "--out",
      "NOFOLDER/out"}},
    {"intro-stack",
     Call::output_is_input,
     {"--disassembly", "DOS/intro.dis", "--symbols", "IN", "--min-margin", "0", "--out", "SAME"},
     "",
     "DOS/intro.sym"},
    {"intro-stack", Call::help, {"--help"}},

    {"intro-stock", Call::no_arguments, {}},
    {"intro-stock", Call::unknown_option, {"bytes", "--bogus", "OUT", "RES/font.txt"}},
    {"intro-stock", Call::missing_input, {"bytes", "name", "OUT", "MISSING"}},
    {"intro-stock", Call::missing_folder, {"bytes", "name", "NOFOLDER/out", "RES/font.txt"}},
    {"intro-stock", Call::output_is_input, {"bytes", "name", "SAME", "IN"}, "", "RES/font.txt"},
    {"intro-stock", Call::help, {"--help"}},

    {"intro-logo", Call::no_arguments, {}},
    {"intro-logo", Call::unknown_option, {"--bogus"}},
    {"intro-logo", Call::missing_folder, {"NOFOLDER/out"}},
    {"intro-logo", Call::help, {"--help"}},

    // The same wrong call said one way by every program: a value it does
    // not take, an empty argument, one given twice, one missing.
    {"intro-make",
     Call::bad_value,
     {"-o", "OUT", "--panel-colour", "orange"},
     "",
     "",
     "Colour",
     "--panel-colour: \"orange\" is not a colour #RRGGBB"},
    {"intro-make",
     Call::bad_value,
     {"-o", "OUT", "--text-colour", "#12\n3456"},
     "",
     "",
     "ColourOnTwoLines",
     "--text-colour: \"#12\\x0A3456\" is not a colour #RRGGBB"},
    {"intro-make",
     Call::bad_value,
     {"-o", "OUT", "--fit", "sideways"},
     "",
     "",
     "Fit",
     "--fit: 'sideways' is not cover, pad or stretch"},
    {"intro-make",
     Call::bad_value,
     {"-o", "OUT", "--crop", "101"},
     "",
     "",
     "Crop",
     "--crop: '101' is not a whole number from 0 to 100"},
    {"intro-make",
     Call::bad_value,
     {"-o", "OUT", "--crop", "+5"},
     "",
     "",
     "CropSigned",
     "--crop: '+5' is not a whole number from 0 to 100"},
    {"intro-make",
     Call::bad_value,
     {"-o", "OUT", "-o", "OUT"},
     "",
     "",
     "Twice",
     "-o is given twice"},
    {"intro-make", Call::bad_value, {"-o", ""}, "", "", "Empty", "-o is an empty argument"},
    {"intro-make", Call::bad_value, {"show"}, "", "", "Show", "MY.EXE is missing"},
    {"intro-make", Call::bad_value, {"extract", "MISSING"}, "", "", "Extract", "DIR is missing"},
    {"intro-iff", Call::bad_value, {"check", ""}, "", "", "Empty", "IN.iff is an empty argument"},
    {"intro-iff",
     Call::bad_value,
     {"to-png", "RES/logo.iff"},
     "",
     "",
     "Missing",
     "OUT.png is missing"},
    {"intro-textconv",
     Call::bad_value,
     {"font", "RES/font.txt"},
     "",
     "",
     "Missing",
     "OUT.bin is missing"},
    {"intro-textconv",
     Call::bad_value,
     {"font", "", "OUT"},
     "",
     "",
     "Empty",
     "FONT.txt is an empty argument"},
    {"intro-textconv",
     Call::bad_value,
     {"pages", "--font", "RES/font.txt", "--font", "RES/font.txt", "RES/pages.txt", "OUT"},
     "",
     "",
     "Twice",
     "--font is given twice"},
    {"intro-stack",
     Call::bad_value,
     {"--disassembly", "a", "--symbols", "b", "--min-margin", " 5", "--out", "OUT"},
     "",
     "",
     "MarginWithASpace",
     "--min-margin: ' 5' is not a whole number from 0 to 65535"},
    {"intro-stack",
     Call::bad_value,
     {"--disassembly", "a", "--symbols", "b", "--min-margin", "-0", "--out", "OUT"},
     "",
     "",
     "MarginSigned",
     "--min-margin: '-0' is not a whole number from 0 to 65535"},
    {"intro-stack",
     Call::bad_value,
     {"--disassembly", "a", "--symbols", "b", "--min-margin", "99999999999999999999", "--out",
      "OUT"},
     "",
     "",
     "MarginPastAnyNumber",
     "--min-margin: '99999999999999999999' is not a whole number from 0 to 65535"},
    {"intro-stack",
     Call::bad_value,
     {"--disassembly", "", "--symbols", "b", "--min-margin", "5", "--out", "OUT"},
     "",
     "",
     "Empty",
     "--disassembly is an empty argument"},
    {"intro-stock",
     Call::bad_value,
     {"bytes", "1abc", "OUT", "RES/font.txt"},
     "",
     "",
     "Name",
     "NAME: '1abc' is not a C++ name (a letter or '_', then letters, digits or '_')"},
    {"intro-stock",
     Call::bad_value,
     {"bytes", "name", "", "RES/font.txt"},
     "",
     "",
     "Empty",
     "OUT.cpp is an empty argument"},
    {"intro-logo", Call::bad_value, {""}, "", "", "Empty", "OUT.png is an empty argument"},
    {"intro-mzexe",
     Call::bad_value,
     {"--image", "", "--symbols", "a", "--disassembly", "b", "--out", "OUT"},
     "",
     "",
     "Empty",
     "--image is an empty argument"},
};

struct Outcome {
    int status = -1;  // -1: it had to be killed
    std::string out, err;
};

// Runs one program to its end with stdout and stderr caught in files in dir. Both files are
// removed again, so that the folder holds only what the program itself left there.
Outcome run(const Args& argv, const fs::path& dir) {
    const std::string out = (dir / "stdout").string(), err = (dir / "stderr").string();
    // The window is refused or fails before it looks for a display; without
    // one, a call that got further could open no window either.
    const testing_support::Environment env = {{"DISPLAY", std::nullopt},
                                              {"WAYLAND_DISPLAY", std::nullopt}};
    testing_support::Child child;
    Outcome r;
    // A program that can't be started is recorded as a failure, and the outcome keeps status -1,
    // which matches no expected status.
    if (!child.start(argv, env, Output::to_file(out), Output::to_file(err))) {
        ADD_FAILURE() << child.error();
        return r;
    }
    // A program that hangs, such as one that plays on instead of refusing its arguments, gives -1
    // after a minute.
    r.status = child.wait(std::chrono::seconds(60)).value_or(-1);
    r.out = read_file(out);
    r.err = read_file(err);
    // Without these the listing taken after the call would have two names more than the one before
    // it.
    fs::remove(out);
    fs::remove(err);
    return r;
}

std::string program_path(const std::string& name) {
    return (fs::path(PROGRAMS_DIR) / name).string();
}

// The program's usage line, without its line end: the first line of --help.
std::string usage_line(const std::string& program, const fs::path& dir) {
    // Kept for the whole process, so --help runs once for each program however many rows ask for
    // it.
    static std::map<std::string, std::string> lines;
    auto it = lines.find(program);
    if (it == lines.end()) {
        const Outcome help = run({program_path(program), "--help"}, dir);
        // Only the first line is kept. If there is no line end the whole output is taken, and an
        // empty output gives an empty line, which the test refuses before using it.
        it = lines.emplace(program, help.out.substr(0, help.out.find('\n'))).first;
    }
    return it->second;
}

// Names only, without contents and without going into subfolders. The set sorts them, as a
// directory is read in no fixed order.
std::set<std::string> listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// Holds the row's scratch folder and the translation from tokens to paths. The test uses the same
// path functions for its expected messages, so arguments and messages can't drift apart.
class EveryProgram : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info->name();
        // The name of a test with parameters holds a slash, as in
        // SaysItTheSharedWay/intro_make_Help, which would otherwise make a folder inside another.
        std::replace(name.begin(), name.end(), '/', '-');
        // The process id keeps two runs of the same test at the same time apart.
        dir_ = fs::temp_directory_path() / ("calls-" + name + "-" + std::to_string(getpid()));
        // A folder left by a killed run would put its files into both listings or make the copy of
        // the input fail.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A path the arguments name by a token.
    std::string source(const std::string& token) const {
        // rfind from position 0 can only match at the start, so this asks whether the token begins
        // with the prefix. The 4 characters cut off are the prefix with its slash.
        if (token.rfind("RES/", 0) == 0)
            return (fs::path(RESOURCES_DIR) / token.substr(4)).string();
        if (token.rfind("DOS/", 0) == 0)
            return (fs::path(DOS_BUILD_DIR) / token.substr(4)).string();
        return token;
    }
    // The copy keeps the file name of its source: RES/pages.txt becomes pages.txt in the scratch
    // folder.
    std::string in_name() const { return fs::path(GetParam().input).filename().string(); }
    std::string in() const { return (dir_ / in_name()).string(); }
    // Joining paths doesn't tidy them, so the "." stays and the result, such as DIR/./pages.txt,
    // is the same file as in() but a different string. A program that only compares text would
    // overwrite its input.
    std::string same() const { return (dir_ / "." / in_name()).string(); }
    // Nothing ever creates this file; the same holds for the folder below.
    std::string missing() const { return (dir_ / "missing-file").string(); }
    std::string no_folder() const { return (dir_ / "no-such-folder").string(); }

    // Whole-word tokens are compared first, and what matches none goes through source, which
    // returns plain options and values unchanged.
    std::string filled(const std::string& arg) const {
        if (arg == "MISSING") return missing();
        if (arg == "OUT") return (dir_ / "out").string();
        if (arg == "IN") return in();
        if (arg == "SAME") return same();
        if (arg == "HERE") return dir_.string();
        // Cuts 8 of the 9 characters of the prefix and so keeps the slash: NOFOLDER/out becomes
        // no-such-folder/out in the scratch folder.
        if (arg.rfind("NOFOLDER/", 0) == 0) return no_folder() + arg.substr(8);
        return source(arg);
    }

    fs::path dir_;
};

TEST_P(EveryProgram, SaysItTheSharedWay) {
    const Row& row = GetParam();
    const std::string name = row.program;
    // Has to come before the listing, or the copied input would look like a file the program
    // wrote.
    if (row.call == Call::output_is_input) fs::copy_file(source(row.input), in());
    const std::set<std::string> before = listing(dir_);
    // The listing shows names only, so the contents are kept to notice an input that was
    // overwritten in place.
    const std::string original = row.call == Call::output_is_input ? read_file(in()) : "";

    Args argv = {program_path(name)};
    for (const std::string& a : row.args)
        argv.push_back(filled(a));
    const Outcome r = run(argv, dir_);

    // Help is a success and shares none of the checks below: its text belongs on stdout and stderr
    // must stay empty.
    if (row.call == Call::help) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.rfind("usage: " + name + " ", 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
        return;
    }
    // May run the program a second time with --help, in the same folder. The result of the call
    // under test is already in r, and run cleans up after itself.
    const std::string usage = usage_line(name, dir_);
    // Stops here if --help gave nothing useful, since every usage message below would be compared
    // with a wrong text.
    ASSERT_EQ(usage.rfind("usage: " + name + " ", 0), 0u) << usage;
    std::string expected;
    // The status of a failure. The cases for a wrong call raise it to 2.
    int status = 1;
    switch (row.call) {
        case Call::no_arguments:
            status = 2;
            // The usage line alone: nothing was given that a reason could name.
            expected = usage;
            break;
        case Call::unknown_option:
            status = 2;
            expected = usage + "; unknown option '--bogus'";
            break;
        case Call::missing_value:
            status = 2;
            // For intro-make with -o last, the usage line is followed by "; -o needs a value".
            expected = usage + "; " + row.option + " needs a value";
            break;
        case Call::missing_input:
            // The reason is the system's own text for a file that doesn't exist, after the path as
            // it was passed.
            expected = name + ": " + missing() + ": No such file or directory";
            break;
        case Call::missing_folder:
            // Names both the output and the folder, so for D as the scratch folder: "intro-make:
            // D/no-such-folder/out: the folder D/no-such-folder does not exist".
            expected =
                name + ": " + no_folder() + "/out: the folder " + no_folder() + " does not exist";
            break;
        case Call::output_is_input:
            // Shows the output as the user spelt it and the input as it was given, so the two
            // paths differ although they are one file.
            expected = name + ": " + same() + ": is the input " + in() + "; not overwritten";
            break;
        case Call::folder_output:
            expected = name + ": " + dir_.string() + ": Is a directory";
            break;
        case Call::bad_value:
            status = 2;
            // The reason is compared in full. In the row ColourOnTwoLines the line break inside
            // the value must come back as the four characters \x0A, which keeps the message on one
            // line.
            expected = usage + "; " + row.reason;
            break;
        // Never reached, as help returned above. It is listed because the switch has no default,
        // so that a compiler can warn when a new kind of call is added without a case.
        case Call::help:
            break;
    }
    EXPECT_EQ(r.status, status) << r.err;
    // The whole of stderr, with one line end: a second message or a missing line end fails as
    // well.
    EXPECT_EQ(r.err, expected + "\n");
    EXPECT_EQ(r.out, "");
    // Holds for every kind of call that got here, also where OUT was a path the program could have
    // written to.
    EXPECT_EQ(listing(dir_), before) << "a file was written or left behind";
    if (row.call == Call::output_is_input) {
        EXPECT_EQ(read_file(in()), original) << "the input was changed";
    }
}

// These words become part of the test names, so they have to be letters and digits and differ from
// one another.
const char* call_name(Call c) {
    switch (c) {
        case Call::no_arguments:
            return "NoArguments";
        case Call::unknown_option:
            return "UnknownOption";
        case Call::missing_value:
            return "MissingValue";
        case Call::missing_input:
            return "MissingInput";
        case Call::missing_folder:
            return "OutputInAMissingFolder";
        case Call::output_is_input:
            return "OutputIsAnInput";
        case Call::folder_output:
            return "AFolderAsOutput";
        case Call::bad_value:
            return "WrongValue";
        case Call::help:
            return "Help";
    }
    // Needed for a value outside the enumerators, where the switch would otherwise run off the end
    // of a function that returns a value.
    return "";
}

// GoogleTest finds this by its name and by the namespace of Row, so it must stay beside the type.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.program << " " << call_name(row.call);
}

// Test names may not hold a hyphen, so intro-make with an output that is its input and the label
// Html becomes intro_make_OutputIsAnInputHtml. GoogleTest refuses two rows with the same name,
// which is what the label is there to prevent.
INSTANTIATE_TEST_SUITE_P(Calls, EveryProgram, ::testing::ValuesIn(kRows), [](const auto& row) {
    std::string name = row.param.program;
    std::replace(name.begin(), name.end(), '-', '_');
    return name + "_" + call_name(row.param.call) + row.param.label;
});

}  // namespace
