#include "lib/io/output_file.h"

#include "lib/io/program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tool_io {

namespace {

std::string why(int error) {
    return std::strerror(error);
}

std::string too_large(std::size_t max_bytes) {
    if (max_bytes >= (std::size_t{1} << 20) && max_bytes % (std::size_t{1} << 20) == 0)
        return "larger than " + std::to_string(max_bytes >> 20) + " MiB";
    return "larger than " + std::to_string(max_bytes) + " bytes";
}

template <class Container>
bool read_whole(const std::string& path, std::size_t max_bytes, Container& out,
                std::string& reason) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = why(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        reason = S_ISDIR(st.st_mode) ? why(EISDIR) : why(errno);
        ::close(fd);
        return false;
    }
    out.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            reason = why(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        if (static_cast<std::size_t>(n) > max_bytes - out.size()) {
            reason = too_large(max_bytes);
            ::close(fd);
            return false;
        }
        out.insert(out.end(), buffer, buffer + n);
    }
    ::close(fd);
    return true;
}

bool write_all(int fd, std::span<const std::uint8_t> data, std::string& reason) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            reason = why(errno);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Temp-then-rename in the folder of `path`, which is not a symlink.
bool replace_regular(const std::string& path, std::span<const std::uint8_t> data, mode_t mode,
                     std::string& reason) {
    std::string temp = path + ".tmp-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        reason = "cannot create a temporary file beside it: " + why(errno);
        return false;
    }
    bool ok = write_all(fd, data, reason);
    // mkstemp makes the file private; give it the usual permissions, or
    // those of the file it replaces.
    if (ok) ::fchmod(fd, mode);
    if (::close(fd) != 0 && ok) {
        reason = why(errno);
        ok = false;
    }
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
        reason = why(errno);
        ok = false;
    }
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

}  // namespace

bool read_input(const std::string& path, std::size_t max_bytes, std::vector<std::uint8_t>& out,
                std::string& reason) {
    return read_whole(path, max_bytes, out, reason);
}

bool read_input(const std::string& path, std::size_t max_bytes, std::string& out,
                std::string& reason) {
    return read_whole(path, max_bytes, out, reason);
}

bool read_input(const std::string& path, std::vector<std::uint8_t>& out, std::string& reason) {
    return read_whole(path, max_input_bytes, out, reason);
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool write_output(const std::string& path, std::span<const std::uint8_t> data,
                  std::string& reason) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
            reason = why(errno);
            return false;
        }
        reason = folder_fault(path);
        if (!reason.empty()) return false;
        return replace_regular(path, data, 0644, reason);
    }
    std::string target = path;
    struct stat st = link;
    if (S_ISLNK(link.st_mode)) {
        char resolved[PATH_MAX];
        if (::stat(path.c_str(), &st) != 0 || ::realpath(path.c_str(), resolved) == nullptr) {
            reason = errno == ENOENT ? "a symbolic link to a file that does not exist" : why(errno);
            return false;
        }
        target = resolved;
    }
    if (S_ISDIR(st.st_mode)) {
        reason = why(EISDIR);
        return false;
    }
    if (S_ISREG(st.st_mode)) return replace_regular(target, data, st.st_mode & 07777, reason);

    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        reason = why(errno);
        return false;
    }
    bool ok = write_all(fd, data, reason);
    if (::close(fd) != 0 && ok) {
        reason = why(errno);
        ok = false;
    }
    return ok;
}

}  // namespace tool_io
