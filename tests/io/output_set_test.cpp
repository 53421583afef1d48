// Several outputs written as one (io::OutputSet): a failure at any step,
// the last rename included, leaves every output as it was, removes what the
// set made, and leaves no temporary file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "lib/io/output_file.h"

namespace {

namespace fs = std::filesystem;
using io::OutputSet;

class Outputs : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("output-set-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    void put(const std::string& name, const std::string& text) const {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    // Every name under the folder, with a file's contents.
    std::map<std::string, std::string> tree() const {
        std::map<std::string, std::string> t;
        for (const auto& e : fs::recursive_directory_iterator(dir_)) {
            const std::string name = e.path().lexically_relative(dir_).string();
            if (e.is_directory()) {
                t[name] = "folder";
                continue;
            }
            std::ifstream in(e.path(), std::ios::binary);
            t[name] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return t;
    }

    fs::path dir_;
};

std::vector<std::uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

TEST_F(Outputs, AllAreWrittenAndAStaleFileRemoved) {
    put("a", "old a");
    put("stale", "old");
    OutputSet set;
    set.make_folder(path("new"));
    set.add(path("a"), bytes("new a"));
    set.add(path("new/b"), bytes("b"));
    set.remove(path("stale"));
    set.remove(path("never-there"));
    ASSERT_EQ(set.write(), "");
    EXPECT_EQ(tree(), (std::map<std::string, std::string>{
                          {"a", "new a"}, {"new", "folder"}, {"new/b", "b"}}));
}

TEST_F(Outputs, ARenameThatFailsPutsBackTheOnesBeforeIt) {
    put("a", "old a");
    put("stale", "old");
    OutputSet set;
    set.make_folder(path("new"));
    set.add(path("a"), bytes("new a"));
    set.add(path("new/b"), bytes("b"));
    set.remove(path("stale"));
    set.add(path("c"), bytes("c"));
    // Between the check and the renames, c's name becomes a folder: every
    // file is written by then, and a, new/b and the removal go first.
    set.before_renames = [&] { fs::create_directory(path("c")); };
    const std::string error = set.write();
    EXPECT_EQ(error.rfind(path("c") + ": ", 0), 0u) << error;
    EXPECT_EQ(tree(), (std::map<std::string, std::string>{
                          {"a", "old a"}, {"stale", "old"}, {"c", "folder"}}));
}

TEST_F(Outputs, NothingIsWrittenWhenOneOutputIsRefused) {
    put("a", "old a");
    fs::create_directory(path("d"));
    OutputSet set;
    set.add(path("a"), bytes("new a"));
    set.add(path("d"), bytes("d"));
    EXPECT_EQ(set.write(), path("d") + ": Is a directory");
    EXPECT_EQ(tree(), (std::map<std::string, std::string>{{"a", "old a"}, {"d", "folder"}}));
}

}  // namespace
