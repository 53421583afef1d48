// The file an animated picture is written to as its frames are encoded
// (intro-record's temporary file), so that a full disk is found at the first
// write that does not fit and nothing waits in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace video {

class OutFile {
public:
    OutFile() = default;
    ~OutFile();
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;

    // Each returns empty, or why it failed (strerror's words).
    std::string open(const std::string& path);
    std::string write(const uint8_t* bytes, size_t size);
    // Bytes written before, anew, `at` bytes from the start.
    std::string write_at(uint64_t at, const uint8_t* bytes, size_t size);
    std::string close();

    uint64_t size() const { return size_; }

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

}  // namespace video
