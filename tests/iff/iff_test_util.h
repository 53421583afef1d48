// Shared by the IFF tests: files, a scratch folder and running the tool.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "lib/iff/iff.h"
#include "tests/support/child_process.h"

namespace iff_test {

// Gives tests paths into the source tree, whole-file reads and writes as bytes, and a fixture that
// runs the intro-iff executable in a folder of its own. SetUp fills in dir, and path, tool and
// listing build on it, so they are meaningful only from SetUp until TearDown. A test can spill
// inputs under path(), hand those names to tool(), then examine the status, the error text and
// listing().
inline std::string source_path(const std::string& relative) {
    return std::string(INTRO_SOURCE_DIR) + "/" + relative;
}

// A file that cannot be opened reads as empty bytes, with no error raised.
inline iff::Bytes slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return iff::Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void spill(const std::string& path, const iff::Bytes& data) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline std::string slurp_text(const std::string& path) {
    const iff::Bytes b = slurp(path);
    return std::string(b.begin(), b.end());
}

// Names a parameterised case by its table row's `name`.
struct CaseName {
    template <class Info>
    std::string operator()(const Info& row) const {
        return row.param.name;
    }
};

// A fresh folder per test, removed afterwards.
class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps test processes running side by side apart; the suite and test names
        // separate tests within one process.
        dir = std::filesystem::temp_directory_path() /
              ("intro-iff-test-" + std::to_string(::getpid()) + "-" + info->test_suite_name() +
               "-" + info->name());
        std::filesystem::remove_all(dir);
        // Parameterised tests have slashes in their names, which makes dir several levels deep, so
        // parents are created as well.
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    struct Run {
        int status = -1;
        std::string err;
    };

    // Runs intro-iff with the given arguments, capturing its standard error.
    Run tool(const std::vector<std::string>& args) const {
        const std::string err = path("stderr.txt");
        std::vector<std::string> argv = {INTRO_IFF_TOOL};
        argv.insert(argv.end(), args.begin(), args.end());
        std::optional<int> code;
        testing_support::run(argv, {}, std::chrono::seconds(20), code,
                             testing_support::Output::to_file(err));
        Run r;
        // When run leaves code empty, status is -1, which no normal exit status (0 to 255) can
        // equal.
        r.status = code.value_or(-1);
        r.err = slurp_text(err);
        // Deleted once its text is in r.err, so that listing() does not report the capture file as
        // something the tool left.
        std::filesystem::remove(err);
        return r;
    }

    // Files in the scratch folder, for showing that nothing was left behind.
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        // directory_iterator gives no fixed order; sorting lets a test compare against a literal
        // list.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path dir;
};

}  // namespace iff_test
