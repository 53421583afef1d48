#include "lib/filearea/filearea.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "resources/layout.h"

namespace filearea {

namespace {

// A line's number and what is wrong with it.
std::string at(const std::string& name, int line, const std::string& reason) {
    return name + ":" + std::to_string(line) + ": " + reason;
}

std::string hex(unsigned value) {
    static const char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[value >> 4 & 15] + digits[value & 15];
}

}  // namespace

std::string read_diz(const std::string& name, const Bytes& text, Bytes& out) {
    constexpr std::uint8_t ctrl_z = 0x1A;
    constexpr int tab_stop = 8;
    std::vector<std::string> lines;
    std::string line;
    bool open = false;  // a line begun and not yet ended
    std::size_t size = text.size();
    // DOS editors and COPY CON end a text file with Ctrl-Z: the text ends
    // there, if nothing but more of them and line ends follows.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == ctrl_z) {
            for (std::size_t j = i; j < text.size(); ++j)
                if (text[j] != ctrl_z && text[j] != '\r' && text[j] != '\n') {
                    int number = 1;
                    for (std::size_t k = 0; k < j; ++k)
                        number += text[k] == '\n' || (text[k] == '\r' && text[k + 1] != '\n');
                    return at(name, number, "text after the DOS end-of-file mark (Ctrl-Z)");
                }
            size = i;
            break;
        }
    const auto end_line = [&]() {
        // Spaces at a line's end show as nothing.
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(line);
        line.clear();
        open = false;
    };
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t c = text[i];
        // LF, CR LF, and a CR alone as the old Macintosh ends lines.
        if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < size && text[i + 1] == '\n') ++i;
            end_line();
            continue;
        }
        const int number = static_cast<int>(lines.size()) + 1;
        if (c == '\t') {
            // A tab to the next stop of eight columns, as DOS's TYPE shows it.
            line.append(tab_stop - line.size() % tab_stop, ' ');
        } else if (c < 0x20 || c > 0x7E) {
            return at(name, number,
                      "character " + hex(c) + " in column " + std::to_string(line.size() + 1) +
                          " is not plain ASCII a FILE_ID.DIZ may hold");
        } else {
            line.push_back(static_cast<char>(c));
        }
        open = true;
        // Spaces a tab made past the last column are no text yet.
        if (line.size() > static_cast<std::size_t>(diz_columns) &&
            line.find_last_not_of(' ') >= static_cast<std::size_t>(diz_columns))
            return at(name, number,
                      "longer than the " + std::to_string(diz_columns) +
                          " characters a FILE_ID.DIZ line may have");
    }
    if (open) end_line();
    // Blank lines at the end are no lines of the DIZ; one of blanks alone
    // says no more than an empty one.
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    if (lines.empty()) return name + ": empty; a FILE_ID.DIZ says what the file is";
    if (lines.size() > static_cast<std::size_t>(diz_lines))
        return at(name, diz_lines + 1,
                  "a FILE_ID.DIZ has at most " + std::to_string(diz_lines) + " lines");
    out.clear();
    for (const std::string& l : lines) {
        out.insert(out.end(), l.begin(), l.end());
        out.push_back('\r');
        out.push_back('\n');
    }
    return {};
}

Bytes diz_from_pages(const Bytes& pages) {
    Bytes out;
    int count = 0;
    std::string line;
    auto take = [&]() {
        const std::size_t first = line.find_first_not_of(' ');
        const std::size_t last = line.find_last_not_of(' ');
        const std::string trimmed =
            first == std::string::npos ? "" : line.substr(first, last - first + 1);
        // Emptied before the early returns, or a skipped line would run into the next one.
        line.clear();
        if (trimmed.empty() || count >= diz_lines) return;
        // The set includes the space, so a broken rule such as "-- * --" is dropped too.
        if (trimmed.find_first_not_of("-=+* ") == std::string::npos) return;  // a rule
        out.insert(out.end(), trimmed.begin(),
                   trimmed.begin() + static_cast<std::ptrdiff_t>(std::min(
                                         trimmed.size(), static_cast<std::size_t>(diz_columns))));
        out.push_back('\r');
        out.push_back('\n');
        ++count;
    };
    for (const std::uint8_t c : pages) {
        if (c == text_code::end_of_text) break;
        if (c == text_code::end_of_line || c == text_code::end_of_page) {
            take();
        } else if (c >= 0x20 && c <= 0x7E) {
            line.push_back(static_cast<char>(c));
        }
    }
    // The last line may lack an end code; if it had one, the line is empty here and nothing is
    // added.
    take();
    return out;
}

namespace {

// minizip's file functions over a growing buffer: it seeks back to write
// each entry's sizes and CRC into its local header.
struct Memory {
    Bytes* out;
    std::uint64_t position = 0;
};

voidpf ZCALLBACK memory_open(voidpf opaque, const void*, int) {
    // The opaque pointer is the Memory that write_zip set; returned here, it becomes the stream
    // the write, tell and seek callbacks cast back.
    return opaque;
}
uLong ZCALLBACK memory_read(voidpf, voidpf, void*, uLong) {
    return 0;
}
uLong ZCALLBACK memory_write(voidpf, voidpf stream, const void* buffer, uLong size) {
    auto* m = static_cast<Memory*>(stream);
    // Grows only when the write passes the end, so going back overwrites in place: 12 bytes at
    // position 14 of a 100-byte buffer replace bytes 14 to 25 and the size stays 100.
    if (m->out->size() < m->position + size) m->out->resize(m->position + size);
    std::memcpy(m->out->data() + m->position, buffer, size);
    m->position += size;
    return size;
}
ZPOS64_T ZCALLBACK memory_tell(voidpf, voidpf stream) {
    return static_cast<Memory*>(stream)->position;
}
long ZCALLBACK memory_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* m = static_cast<Memory*>(stream);
    std::uint64_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = m->position;
    if (origin == ZLIB_FILEFUNC_SEEK_END) base = m->out->size();
    m->position = base + offset;
    return 0;
}
int ZCALLBACK memory_close(voidpf, voidpf) {
    return 0;
}
int ZCALLBACK memory_error(voidpf, voidpf) {
    return 0;
}

// Whether a name is one DOS keeps as it is: 1-8 characters, optionally a dot
// and 1-3 more, of upper-case letters, digits and DOS's other name characters.
bool dos_name(const std::string& name) {
    const std::size_t dot = name.find('.');
    const std::size_t base = dot == std::string::npos ? name.size() : dot;
    const std::size_t ext = dot == std::string::npos ? 0 : name.size() - dot - 1;
    // "A.B.C" counts as a base of 1 and an extension of 3 and passes here; its second dot then
    // fails the character test below.
    if (base < 1 || base > 8 || ext > 3 || (dot != std::string::npos && ext == 0)) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (i == dot) continue;
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              std::strchr("_-$~!#%&@^()'{}", c) != nullptr))
            return false;
    }
    return true;
}

}  // namespace

std::string write_zip(const std::vector<Entry>& entries, Bytes& out) {
    // Names are checked before the clear, so a bad one leaves `out` as it was.
    for (const Entry& e : entries)
        if (!dos_name(e.name)) return "'" + e.name + "' is no DOS 8.3 name in upper case";
    out.clear();
    Memory memory{&out};
    zlib_filefunc64_def functions{memory_open, memory_read,  memory_write, memory_tell,
                                  memory_seek, memory_close, memory_error, &memory};
    // memory_open ignores the file name. `memory` must live until zipClose, which still writes
    // through it.
    zipFile zip = zipOpen2_64("", APPEND_STATUS_CREATE, nullptr, &functions);
    if (zip == nullptr) return "minizip could not start a ZIP";
    bool ok = true;
    for (const Entry& e : entries) {
        zip_fileinfo info{};
        // minizip takes a nonzero dosDate as it stands and ignores the separate date fields; here
        // it is 0x1C210000, the date in the high half and midnight in the low.
        info.dosDate = dos_time;
        info.external_fa = 0x20;  // DOS's archive attribute, as PKZIP sets it
        // Made by MS-DOS to version 2.0 of the format, as PKZIP 2.04g; no flags
        // but deflate's level, no ZIP64.
        ok = zipOpenNewFileInZip4_64(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                     Z_DEFLATED, Z_BEST_COMPRESSION, 0, -MAX_WBITS, 8,
                                     Z_DEFAULT_STRATEGY, nullptr, 0, 20, 0, 0) == ZIP_OK &&
             zipWriteInFileInZip(zip, e.data.data(), static_cast<unsigned>(e.data.size())) ==
                 ZIP_OK &&
             zipCloseFileInZip(zip) == ZIP_OK;
        if (!ok) break;
    }
    // Needed after a failed entry too, since it frees minizip's state; on success it also writes
    // the central directory.
    if (zipClose(zip, nullptr) != ZIP_OK) ok = false;
    if (!ok) {
        out.clear();
        return "minizip could not write the ZIP";
    }
    return {};
}

std::string file_area_zip(const Bytes& exe, const Bytes& diz, Bytes& out) {
    return write_zip({{exe_name, exe}, {diz_name, diz}}, out);
}

}  // namespace filearea
