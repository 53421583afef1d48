/*
 * Fills a file that must already exist, by positioned writes: write() appends at size_ through
 * write_at(), which leaves size_ alone, so patching earlier bytes doesn't move the next append.
 */
#include "platform/record/out_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace video {

OutFile::~OutFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::string OutFile::open(const std::string& path) {
    // Without O_CREAT a missing path fails with ENOENT.
    fd_ = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    return fd_ < 0 ? std::strerror(errno) : "";
}

std::string OutFile::write(const uint8_t* bytes, size_t size) {
    if (std::string r = write_at(size_, bytes, size); !r.empty()) return r;
    size_ += size;
    return "";
}

std::string OutFile::write_at(uint64_t at, const uint8_t* bytes, size_t size) {
    if (fd_ < 0) return std::strerror(EBADF);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd_, bytes, size, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 sets no errno, so it is reported as a full disk.
        if (n <= 0) return std::strerror(n < 0 ? errno : ENOSPC);
        bytes += n;
        size -= size_t(n);
        at += uint64_t(n);
    }
    return "";
}

std::string OutFile::close() {
    if (fd_ < 0) return "";
    const int fd = fd_;
    // Cleared first, so the destructor never closes the descriptor again.
    fd_ = -1;
    return ::close(fd) != 0 ? std::strerror(errno) : "";
}

}  // namespace video
