#include "lib/io/output_file.h"

#include "lib/io/program.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

namespace io {

namespace {

std::string why(int error) {
    return std::strerror(error);
}

// The name of a temporary file beside `path` while this process writes it,
// for mkstemp: "PATH.tmp-PID-XXXXXX" (`kind` "tmp" or "old"). The process's
// number in it lets a later run that writes `path` tell a file left by one
// that was killed (SIGKILL, a crash) from one a running program is
// writing, and remove it (clear_stale).
std::string temporary_pattern(const std::string& path, const char* kind) {
    return path + "." + kind + "-" + std::to_string(::getpid()) + "-XXXXXX";
}

// Removes the temporary files beside `path` that processes no longer
// running left (temporary_pattern's names): regular files only, and only
// where the process is gone.
void clear_stale(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty()) return;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        for (const char* kind : {".tmp-", ".old-"}) {
            const std::string lead = base + kind;
            if (name.size() <= lead.size() || name.compare(0, lead.size(), lead) != 0) continue;
            // PID-XXXXXX: digits, a dash, six characters.
            const std::string rest = name.substr(lead.size());
            const std::size_t dash = rest.find('-');
            if (dash == 0 || dash == std::string::npos || rest.size() - dash - 1 != 6 ||
                rest.find_first_not_of("0123456789") != dash || dash > 9)
                continue;
            const long pid = std::stol(rest.substr(0, dash));
            if (pid <= 0 || pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 ||
                errno != ESRCH)
                continue;
            const std::string stale = folder + name;
            struct stat st {};
            if (::lstat(stale.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(stale.c_str());
        }
    }
    ::closedir(dir);
}

// Whole mebibytes are named as such: 16,777,216 gives "larger than 16 MiB", while 1,500,000 gives
// "larger than 1500000 bytes".
std::string too_large(std::size_t max_bytes) {
    if (max_bytes >= (std::size_t{1} << 20) && max_bytes % (std::size_t{1} << 20) == 0)
        return "larger than " + std::to_string(max_bytes >> 20) + " MiB";
    return "larger than " + std::to_string(max_bytes) + " bytes";
}

template <class Container>
std::string read_whole(const std::string& path, std::size_t max_bytes, Container& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return why(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        const std::string reason = S_ISDIR(st.st_mode) ? why(EISDIR) : why(errno);
        ::close(fd);
        return reason;
    }
    out.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const std::string reason = why(errno);
            ::close(fd);
            return reason;
        }
        if (n == 0) break;
        if (static_cast<std::size_t>(n) > max_bytes - out.size()) {
            ::close(fd);
            return too_large(max_bytes);
        }
        out.insert(out.end(), buffer, buffer + n);
    }
    ::close(fd);
    return {};
}

std::string write_all(int fd, std::span<const std::uint8_t> data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return why(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// Writes `data` to the open file `fd` and closes it: empty, or why not. A
// temporary file from mkstemp is private; `mode` gives it the usual
// permissions, or those of the file it replaces.
std::string write_and_close(int fd, std::span<const std::uint8_t> data,
                            std::optional<mode_t> mode = std::nullopt) {
    std::string reason = write_all(fd, data);
    if (reason.empty() && mode) ::fchmod(fd, *mode);
    if (::close(fd) != 0 && reason.empty()) reason = why(errno);
    return reason;
}

// Temp-then-rename in the folder of `path`, which is not a symlink.
std::string replace_regular(const std::string& path, std::span<const std::uint8_t> data,
                            mode_t mode) {
    clear_stale(path);
    std::string temp = temporary_pattern(path, "tmp");
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return "cannot create a temporary file beside it: " + why(errno);
    std::string reason = write_and_close(fd, data, mode);
    if (reason.empty() && std::rename(temp.c_str(), path.c_str()) != 0) reason = why(errno);
    if (!reason.empty()) ::unlink(temp.c_str());
    return reason;
}

}  // namespace

std::string read_input(const std::string& path, std::size_t max_bytes,
                       std::vector<std::uint8_t>& out) {
    return read_whole(path, max_bytes, out);
}

std::string read_input(const std::string& path, std::size_t max_bytes, std::string& out) {
    return read_whole(path, max_bytes, out);
}

std::string read_input(const std::string& path, std::vector<std::uint8_t>& out) {
    return read_whole(path, max_input_bytes, out);
}

// Follows symbolic links. Two names for a file that does not exist give false, a case same_output
// covers.
bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void ignore_file_size_signal() {
    // A write past RLIMIT_FSIZE then fails with EFBIG, "File too large",
    // which the writers report as any failed write, removing what they
    // made; by default the signal would kill the program mid-write, without
    // a word, leaving its temporary files.
    std::signal(SIGXFSZ, SIG_IGN);
}

std::string write_output(const std::string& path, std::span<const std::uint8_t> data) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) return why(errno);
        if (std::string fault = folder_fault(path); !fault.empty()) return fault;
        return replace_regular(path, data, 0644);
    }
    std::string target = path;
    struct stat st = link;
    if (S_ISLNK(link.st_mode)) {
        char resolved[PATH_MAX];
        if (::stat(path.c_str(), &st) != 0 || ::realpath(path.c_str(), resolved) == nullptr)
            return errno == ENOENT ? "a symbolic link to a file that does not exist" : why(errno);
        target = resolved;
    }
    if (S_ISDIR(st.st_mode)) return why(EISDIR);
    if (S_ISREG(st.st_mode)) return replace_regular(target, data, st.st_mode & 07777);

    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return why(errno);
    return write_and_close(fd, data);
}

// --- OutputSet ---------------------------------------------------------------

namespace {

std::string without_trailing_slashes(std::string path) {
    // Stops at one character, so "/" and "//" both end as "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The folder a file at `path` goes in, as the path spells it.
std::string folder_spelt(const std::string& path) {
    // "a.png" gives ".", "/a.png" gives "/", and "web//a.png" gives "web".
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : without_trailing_slashes(path.substr(0, slash));
}

// What an output's name holds now.
struct Target {
    // `other` stands for devices, FIFOs and the like, which are written through directly. A folder
    // has no kind, because resolve refuses it.
    enum class Kind { absent, regular, other } kind = Kind::absent;
    std::string path;  // what is written: the name, or a link's final target
    mode_t mode = 0644;
};

// Empty, with `out` set, or why `path` can't be written (without the path).
std::string resolve(const std::string& path, OutputSet::Links links, Target& out) {
    if (path.empty()) return "an empty file name";
    Target t;
    t.path = path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        // A missing folder on the way also counts as absent here; check() asks folder_fault about
        // it afterwards.
        if (errno != ENOENT && errno != ENOTDIR) return why(errno);
        out = t;
        return {};
    }
    if (S_ISLNK(st.st_mode)) {
        if (links == OutputSet::Links::refuse)
            return "a symbolic link; a file this program names itself is not written through one";
        char resolved[PATH_MAX];
        if (::stat(path.c_str(), &st) != 0 || ::realpath(path.c_str(), resolved) == nullptr)
            return errno == ENOENT ? "a symbolic link to a file that does not exist" : why(errno);
        t.path = resolved;
    }
    if (S_ISDIR(st.st_mode)) return why(EISDIR);
    t.kind = S_ISREG(st.st_mode) ? Target::Kind::regular : Target::Kind::other;
    t.mode = S_ISREG(st.st_mode) ? st.st_mode & 07777 : 0644;
    out = t;
    return {};
}

// Whether two outputs name one file: the same one on disk, or the same
// name for one that is not there yet.
bool same_output(const std::string& a, const std::string& b) {
    // Files that exist are compared by device and inode. For the rest, weakly_canonical resolves
    // the part of the path that exists and tidies what follows, so "/out/./a" equals "/out/a" when
    // /out is there. If either path can't be resolved, the two count as different.
    if (same_file(a, b)) return true;
    std::error_code ea, eb;
    const auto ca = std::filesystem::weakly_canonical(a, ea);
    const auto cb = std::filesystem::weakly_canonical(b, eb);
    return !ea && !eb && ca == cb;
}

// A free name beside `path` (made and left empty by mkstemp), or empty.
std::string reserve_name(const std::string& path, const char* kind) {
    std::string name = temporary_pattern(path, kind);
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return {};
    ::close(fd);
    return name;
}

// Why a file can't be made in the folder `dir` made on the way, which is
// not there: its own folder is not one, or takes no files. Empty if it can.
std::string new_folder_fault(const std::string& dir) {
    // mkdir makes one level, so the parent has to be there already: for "site/css/" that is
    // "site".
    const std::string parent = folder_spelt(without_trailing_slashes(dir));
    struct stat st {};
    if (::stat(parent.c_str(), &st) != 0) {
        if (errno == ENOENT) return "the folder " + parent + " does not exist";
        if (errno == ENOTDIR) return parent + " is not a folder";
        return parent + ": " + why(errno);
    }
    if (!S_ISDIR(st.st_mode)) return parent + " is not a folder";
    if (::access(parent.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS))
        return "the folder " + parent + " is read-only";
    return {};
}

// Looks at the name itself, so a link to nothing also counts as existing.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

// The number is the entry's index. It stays valid because entries are only appended, and removals
// take up numbers as well.
std::size_t OutputSet::add(std::string path, std::vector<std::uint8_t> data, Links links) {
    entries_.push_back({std::move(path), std::move(data), links, false});
    return entries_.size() - 1;
}

void OutputSet::remove(std::string path) {
    entries_.push_back({std::move(path), {}, Links::refuse, true});
}

void OutputSet::make_folder(std::string dir) {
    folders_.push_back(std::move(dir));
}

void OutputSet::set_data(std::size_t number, std::vector<std::uint8_t> data) {
    // at() throws std::out_of_range for a number that no entry has.
    entries_.at(number).data = std::move(data);
}

std::string OutputSet::check(const std::vector<std::string>& inputs) const {
    // The folders to make, and those of them that are not there yet.
    std::vector<std::string> missing;
    for (const std::string& dir : folders_) {
        if (dir.empty()) return ": an empty folder name";
        struct stat st {};
        if (::stat(dir.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return dir + ": not a folder";
            continue;
        }
        if (std::string fault = new_folder_fault(dir); !fault.empty()) return dir + ": " + fault;
        // Trimmed to the form folder_spelt returns, so that the two can be compared as text below.
        missing.push_back(without_trailing_slashes(dir));
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        for (const std::string& input : inputs)
            if (same_file(input, e.path))
                return e.path + ": is the input " + input +
                       (e.removal ? "; not removed" : "; not overwritten");
        // Looking only at earlier entries tests each pair once. Equal data passes here, and
        // write() then skips the later entry.
        for (std::size_t j = 0; j < i && !e.removal; ++j)
            if (!entries_[j].removal && entries_[j].data != e.data &&
                same_output(entries_[j].path, e.path))
                return entries_[j].path + ": is written twice, with other contents" +
                       (entries_[j].path == e.path ? std::string() : " as " + e.path);
        // This compares spelling: after make_folder("web/"), "web/a.css" is in the new folder but
        // "./web/a.css" is not, and goes through the checks below.
        bool in_new_folder = false;
        for (const std::string& dir : missing)
            in_new_folder |= folder_spelt(e.path) == dir;
        if (in_new_folder) continue;  // nothing is there yet
        Target t;
        if (std::string fault = resolve(e.path, e.links, t); !fault.empty())
            return e.path + ": " + fault;
        if (e.removal) {
            // An absent file passes, as there is nothing to remove.
            if (t.kind == Target::Kind::other) return e.path + ": not a regular file; not removed";
            continue;
        }
        if (std::string fault = folder_fault(e.path); !fault.empty()) return e.path + ": " + fault;
    }
    return {};
}

// One run of OutputSet::write, step by step, with what it has put on disk
// so far: a step that fails takes all of it back and says why, as one line
// "PATH: reason"; a step that succeeds returns an empty string.
class OutputSet::Writing {
public:
    explicit Writing(const std::vector<Entry>& entries) : entries_(entries) {}

    // The folders that are not there yet.
    std::string make_folders(const std::vector<std::string>& folders) {
        for (const std::string& dir : folders) {
            if (exists(dir)) continue;
            if (::mkdir(dir.c_str(), 0777) != 0)
                return failed(dir, std::string("cannot make the folder: ") + why(errno));
            made_.push_back(dir);
        }
        return {};
    }

    // Each output's contents in a temporary file beside it; a device or
    // FIFO, which can't be written in two steps, is only noted.
    std::string write_beside() {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const Entry& e = entries_[i];
            bool again = false;
            for (std::size_t j = 0; j < i && !e.removal; ++j)
                again |= !entries_[j].removal && same_output(entries_[j].path, e.path);
            if (again) continue;
            Pending p{&e, {}, {}, {}};
            if (std::string fault = resolve(e.path, e.links, p.target); !fault.empty())
                return failed(e.path, fault);
            if (e.removal) {
                if (p.target.kind == Target::Kind::regular) pending_.push_back(p);
                continue;
            }
            if (p.target.kind == Target::Kind::other) {
                pending_.push_back(p);
                continue;
            }
            clear_stale(p.target.path);
            p.temp = temporary_pattern(p.target.path, "tmp");
            const int fd = ::mkstemp(p.temp.data());
            if (fd < 0)
                return failed(e.path, "cannot create a temporary file beside it: " + why(errno));
            pending_.push_back(p);
            if (std::string reason = write_and_close(fd, e.data, p.target.mode); !reason.empty())
                return failed(e.path, reason);
        }
        return {};
    }

    // The devices and FIFOs, once every other output is written.
    std::string write_through() {
        for (Pending& p : pending_) {
            if (p.entry->removal || p.target.kind != Target::Kind::other) continue;
            const int fd = ::open(p.target.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (fd < 0) return failed(p.entry->path, why(errno));
            if (std::string reason = write_and_close(fd, p.entry->data); !reason.empty())
                return failed(p.entry->path, reason);
            p.done = true;  // nothing to put back
        }
        return {};
    }

    // Every file into place, each old one kept as a link until the last is
    // renamed, so that a rename that fails puts them all back; then the
    // links go.
    std::string rename_into_place() {
        for (Pending& p : pending_) {
            if (p.done) continue;
            if (p.entry->removal) {
                if (std::string fault = set_aside(p); !fault.empty()) return fault;
                continue;
            }
            if (p.target.kind == Target::Kind::regular) {
                p.backup = reserve_name(p.target.path, "old");
                if (!p.backup.empty()) {
                    ::unlink(p.backup.c_str());
                    // A file system without hard links keeps no copy to put back.
                    if (::link(p.target.path.c_str(), p.backup.c_str()) != 0) p.backup.clear();
                }
            }
            if (std::rename(p.temp.c_str(), p.target.path.c_str()) != 0)
                return failed(p.entry->path, why(errno));
            p.temp.clear();
            p.done = true;
        }
        for (const Pending& p : pending_)
            if (!p.backup.empty()) ::unlink(p.backup.c_str());
        return {};
    }

private:
    struct Pending {
        const Entry* entry;
        Target target;
        std::string temp;    // the new contents, until renamed
        std::string backup;  // a link to the old file, or the removed one
        bool done = false;   // renamed into place, or removed
    };

    // A file to remove, renamed out of the way until the run is over.
    std::string set_aside(Pending& p) {
        p.backup = reserve_name(p.entry->path, "old");
        if (p.backup.empty() || std::rename(p.entry->path.c_str(), p.backup.c_str()) != 0) {
            const int error = errno;
            if (!p.backup.empty()) ::unlink(p.backup.c_str());
            p.backup.clear();
            return failed(p.entry->path, "cannot remove it: " + why(error));
        }
        p.done = true;
        return {};
    }

    std::string failed(const std::string& path, const std::string& reason) {
        undo();
        return path + ": " + reason;
    }

    void undo() {
        for (auto p = pending_.rbegin(); p != pending_.rend(); ++p) {
            if (!p->done) {
                if (!p->temp.empty()) ::unlink(p->temp.c_str());
                if (!p->backup.empty()) ::unlink(p->backup.c_str());
                continue;
            }
            const std::string& name = p->entry->removal ? p->entry->path : p->target.path;
            if (!p->backup.empty())
                std::rename(p->backup.c_str(), name.c_str());
            else if (p->target.kind == Target::Kind::absent)
                ::unlink(name.c_str());
        }
        for (auto d = made_.rbegin(); d != made_.rend(); ++d)
            ::rmdir(d->c_str());
    }

    const std::vector<Entry>& entries_;
    std::vector<Pending> pending_;
    std::vector<std::string> made_;
};

std::string OutputSet::write(const std::vector<std::string>& inputs) {
    if (std::string fault = check(inputs); !fault.empty()) return fault;
    Writing run(entries_);
    if (std::string fault = run.make_folders(folders_); !fault.empty()) return fault;
    if (std::string fault = run.write_beside(); !fault.empty()) return fault;
    if (std::string fault = run.write_through(); !fault.empty()) return fault;
    if (before_renames) before_renames();
    return run.rename_into_place();
}

}  // namespace io
