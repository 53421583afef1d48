// File handling every converter shares, so that a slip in a sysop's
// arguments never destroys a file or ends in an uncaught exception:
// whole-file reads with a size bound, refusal of an output that is one of
// the inputs, and all-or-nothing writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tool_io {

// What the programs read a user's input file up to: far more than any file
// the intro can take, little enough that a mistaken /dev/zero ends at once.
inline constexpr std::size_t max_input_bytes = std::size_t{16} << 20;

// Reads the whole file at `path`. Directories are refused, and so is
// anything longer than `max_bytes` (which keeps a mistaken /dev/zero from
// reading forever). On failure `reason` is one short phrase such as
// "No such file or directory" or "Is a directory", without the path.
bool read_input(const std::string& path, std::size_t max_bytes, std::vector<std::uint8_t>& out,
                std::string& reason);
bool read_input(const std::string& path, std::size_t max_bytes, std::string& out,
                std::string& reason);
// The same up to max_input_bytes.
bool read_input(const std::string& path, std::vector<std::uint8_t>& out, std::string& reason);

// True when both paths name one existing file (the same device and inode),
// however they are spelt: through "./", another link or a symlink.
bool same_file(const std::string& a, const std::string& b);

// Writes `data` to `path`:
// - a new path or an existing regular file: through a temporary file in the
//   same folder that is renamed into place only when everything was
//   written, so a failed run leaves the old file, or nothing, behind;
// - a symbolic link is followed on purpose: its final target is replaced
//   in the same way, and the link itself stays (a link to nothing is
//   refused);
// - an existing file that is not a regular file (a character device such
//   as /dev/null or a terminal, a FIFO) is written through directly: there
//   is nothing to rename over, and renaming would replace the node itself;
// - a directory is refused.
// On failure `reason` is one short phrase naming the cause, without the path.
bool write_output(const std::string& path, std::span<const std::uint8_t> data, std::string& reason);

}  // namespace tool_io
