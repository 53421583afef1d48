// The golden-frame table (tests/record/golden_frames.txt): lines of a frame
// number and the FNV-1a hash of its rgb24 bytes; "#" starts a comment line.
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

}  // namespace testing_support
