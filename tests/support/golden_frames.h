// The golden-frame table (tests/record/golden_frames.txt): lines of a frame
// number and the FNV-1a hash of its rgb24 bytes; "#" starts a comment line.
// The recorder's --hashes prints the same lines.
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace testing_support {

// Frame number -> hash; empty when the file can't be read.
inline std::map<long, std::string> read_golden_frames(const std::string& path) {
    std::ifstream in(path);
    std::map<long, std::string> golden;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream row(line);
        long frame = 0;
        std::string hash;
        row >> frame >> hash;
        golden[frame] = hash;
    }
    return golden;
}

// The "frame hash" lines of a recorder's --hashes output, frame number ->
// hash; the closing message after them is left out.
inline std::map<long, std::string> frame_hashes(const std::string& output) {
    std::map<long, std::string> hashes;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream row(line);
        long frame = 0;
        std::string hash;
        if (row >> frame >> hash && hash.size() == 16) hashes[frame] = hash;
    }
    return hashes;
}

}  // namespace testing_support
