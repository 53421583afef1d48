// File handling every converter shares, so that a slip in a sysop's
// arguments never destroys a file or ends in an uncaught exception:
// whole-file reads with a size bound, refusal of an output that is one of
// the inputs, and all-or-nothing writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace io {

// What the programs read a user's input file up to: far more than any file
// the intro can take, little enough that a mistaken /dev/zero ends at once.
inline constexpr std::size_t max_input_bytes = std::size_t{16} << 20;

// Reads the whole file at `path` into `out`. Directories are refused, and so
// is anything longer than `max_bytes` (which keeps a mistaken /dev/zero from
// reading forever). Returns an empty string, or one short phrase such as
// "No such file or directory" or "Is a directory", without the path.
std::string read_input(const std::string& path, std::size_t max_bytes,
                       std::vector<std::uint8_t>& out);
std::string read_input(const std::string& path, std::size_t max_bytes, std::string& out);
// The same up to max_input_bytes.
std::string read_input(const std::string& path, std::vector<std::uint8_t>& out);

// True when both paths name one existing file (the same device and inode),
// however they are spelt: through "./", another link or a symlink.
bool same_file(const std::string& a, const std::string& b);

// Makes a write past the file-size limit (ulimit -f) fail as a full disk
// does, with "File too large", instead of killing the program by SIGXFSZ.
// io::arguments calls it, which every program reads its call through.
void ignore_file_size_signal();

// Writes `data` to `path`:
// - a new path or an existing regular file: through a temporary file in the
//   same folder ("PATH.tmp-PID-XXXXXX") that is renamed into place only
//   when everything was written, so a failed run leaves the old file, or
//   nothing, behind; such files that a killed run of a process no longer
//   running left beside `path` are removed first;
// - a symbolic link is followed on purpose: its final target is replaced
//   in the same way, and the link itself stays (a link to nothing is
//   refused);
// - an existing file that is not a regular file (a character device such
//   as /dev/null or a terminal, a FIFO) is written through directly: there
//   is nothing to rename over, and renaming would replace the node itself;
// - a directory is refused.
// Returns an empty string, or one short phrase naming the cause, without the
// path.
std::string write_output(const std::string& path, std::span<const std::uint8_t> data);

// Several outputs written as one, so that a run that fails leaves every one
// of them as it was: every output is checked before anything is written,
// each is written to a temporary file beside it, and they are renamed into
// place only once every one is written (a file already renamed is put back
// should a later rename fail). A folder the set makes is removed again when
// the run fails. Each output follows write_output's rules, but for a name
// the program chose itself (see Links).
class OutputSet {
public:
    // How an output that is a symbolic link is taken. A name the user gave
    // follows the link, as write_output does; a name the program chose
    // itself in a folder (a web page's files, extracted sources) is refused,
    // so that a link planted in a shared folder can't send the write
    // elsewhere.
    enum class Links { follow, refuse };

    // `path` gets `data`. The same file named twice with the same bytes is
    // written once; with other bytes it is refused. Returns the output's
    // number, for set_data.
    std::size_t add(std::string path, std::vector<std::uint8_t> data = {},
                    Links links = Links::follow);
    // `path`, a file an earlier run left that this one does not write, is
    // removed with the rest (Links::refuse: a link there is refused).
    void remove(std::string path);
    // The folder `dir` is made if it is not there, when the folder it goes
    // in is, and removed again if the run fails.
    void make_folder(std::string dir);
    // Gives output `number` its data (for a set checked before its data
    // are made).
    void set_data(std::size_t number, std::vector<std::uint8_t> data);

    // Why the set can't be written, checked without writing anything: one
    // line "PATH: reason" for the first output that is one of `inputs`
    // (under whatever name), another output with other data, a folder, a
    // link to nothing or (Links::refuse) a link, or whose folder is not there
    // or takes no files. Empty when nothing stands in the way.
    std::string check(const std::vector<std::string>& inputs = {}) const;
    // check(), then writes every output, or none: an empty string, or one
    // line "PATH: reason".
    std::string write(const std::vector<std::string>& inputs = {});

    // For tests of the rollback: called once every temporary file is
    // written, before the first rename.
    std::function<void()> before_renames;

private:
    class Writing;  // one run of write()
    struct Entry {
        std::string path;
        std::vector<std::uint8_t> data;
        Links links = Links::follow;
        bool removal = false;
    };
    std::vector<Entry> entries_;
    std::vector<std::string> folders_;
};

}  // namespace io
