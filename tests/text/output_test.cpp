// What every converter does with an output that is not a plain new file, and
// with an input that is not a file: a symbolic link's target is replaced and
// the link kept, a device or FIFO is written straight through and stays what
// it was, an output that is the input is refused, and a directory is one
// clear line, never a crash.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

const fs::path resources = RESOURCES_DIR;

struct ToolCase {
    const char* name;
    const char* source;  // in resources/, copied as the input
    std::function<Args(const std::string& in, const std::string& out)> args;
};

const ToolCase kTools[] = {
    {"textconvFont", "font.txt",
     [](const std::string& in, const std::string& out) {
         return Args{TEXTCONV_TOOL, "font", in, out};
     }},
    {"textconvPages", "pages.txt",
     [](const std::string& in, const std::string& out) {
         return Args{TEXTCONV_TOOL, "pages", "--font", (resources / "font.txt").string(), in, out};
     }},
    {"iffToPng", "logo.iff",
     [](const std::string& in, const std::string& out) {
         return Args{IFF_TOOL, "to-png", in, out};
     }},
    {"iffFromPng", "logo.png",
     [](const std::string& in, const std::string& out) {
         return Args{IFF_TOOL, "from-png", in, out};
     }},
};

void PrintTo(const ToolCase& c, std::ostream* os) {
    *os << c.name;
}

class Outputs : public ::testing::TestWithParam<ToolCase> {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->name());
        std::replace(name.begin(), name.end(), '/', '-');
        dir = fs::temp_directory_path() / ("tool-outputs-" + name + "-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        in = (dir / GetParam().source).string();
        fs::copy_file(resources / GetParam().source, in);
        original = testing_support::read_file(in);
    }
    void TearDown() override { fs::remove_all(dir); }

    struct Outcome {
        int status;
        std::string err;
    };
    Outcome run(const std::string& out) {
        const std::string err = (dir.parent_path() / (dir.filename().string() + ".err")).string();
        std::optional<int> code;
        testing_support::run(GetParam().args(in, out), {}, std::chrono::seconds(20), code,
                             testing_support::Output::to_file(err));
        Outcome r{code.value_or(-1), testing_support::read_file(err)};
        fs::remove(err);
        return r;
    }
    // A refusal: exit 1, one line holding `reason`, the input untouched.
    void expect_refused(const Outcome& r, const std::string& reason) {
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(testing_support::read_file(in), original);
    }
    // What the tool writes to a plain new file.
    std::string plain_output() {
        const std::string out = (dir / "plain.out").string();
        const Outcome r = run(out);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string data = testing_support::read_file(out);
        fs::remove(out);
        return data;
    }

    fs::path dir;
    std::string in, original;
};

TEST_P(Outputs, ASymbolicLinksTargetIsReplacedAndTheLinkKept) {
    const std::string want = plain_output();
    ASSERT_FALSE(want.empty());
    fs::create_directory(dir / "elsewhere");
    const fs::path target = dir / "elsewhere" / "target.out", link = dir / "link.out";
    {
        std::FILE* f = std::fopen(target.c_str(), "wb");
        std::fputs("old", f);
        std::fclose(f);
    }
    fs::create_symlink(target, link);
    const Outcome r = run(link.string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(testing_support::read_file(target.string()), want);
    // No temporary file is left in either folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "elsewhere"), fs::directory_iterator()),
              1);
}

TEST_P(Outputs, ALinkToNothingIsRefused) {
    fs::create_symlink(dir / "missing" / "x.out", dir / "dangling.out");
    expect_refused(run((dir / "dangling.out").string()),
                   "a symbolic link to a file that does not exist");
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.out"));
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_P(Outputs, AFifoIsWrittenThroughAndStaysAFifo) {
    const std::string want = plain_output();
    const fs::path fifo = dir / "pipe.out";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string got;
    std::thread reader([&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY);
        char buffer[4096];
        for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            got.append(buffer, static_cast<std::size_t>(n));
        if (fd >= 0) ::close(fd);
    });
    const Outcome r = run(fifo.string());
    reader.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(got, want);
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// A device node of its own (the "full" device, as root can make one) rather
// than /dev/full itself, so a tool that wrongly renamed over it would not
// break the machine's.
TEST_P(Outputs, ADeviceIsWrittenThroughAndItsErrorNamed) {
    const fs::path node = dir / "full.out";
    if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "cannot make a device node here (not root, or a nodev file system)";
    expect_refused(run(node.string()), ": No space left on device");
    EXPECT_TRUE(fs::is_character_file(node));
}

TEST_P(Outputs, TheInputUnderAnotherNameIsRefused) {
    // Every program's wording (lib/io): "OUT: is the input IN; not overwritten".
    const std::string refusal = ": is the input " + in + "; not overwritten\n";
    fs::create_hard_link(in, dir / "hard.out");
    expect_refused(run((dir / "hard.out").string()), (dir / "hard.out").string() + refusal);
    fs::create_symlink(in, dir / "soft.out");
    expect_refused(run((dir / "soft.out").string()), (dir / "soft.out").string() + refusal);
    expect_refused(run(in), in + refusal);
}

TEST_P(Outputs, ADirectoryIsOneLine) {
    fs::create_directory(dir / "folder.out");
    expect_refused(run((dir / "folder.out").string()), ": Is a directory");
    EXPECT_TRUE(fs::is_empty(dir / "folder.out"));

    // A directory as the input.
    fs::remove(in);
    fs::create_directory(in);
    const Outcome r = run((dir / "out").string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(in + ": Is a directory"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out"));
}

INSTANTIATE_TEST_SUITE_P(Tools, Outputs, ::testing::ValuesIn(kTools),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
