// A board's intro for a BBS file area: a ZIP that the era's DOS unzippers
// (PKUNZIP 2.04g and its kind) read, with the made INTRO.EXE and the
// FILE_ID.DIZ the file area shows beside it. Bytes in memory only, so that
// intro-make and the maker's WebAssembly module make the same ZIP.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/bytes/bytes.h"

namespace filearea {

using Bytes = bytes::Bytes;

// The FILE_ID.DIZ convention: plain ASCII, at most 10 lines of at most 45
// characters.
inline constexpr int diz_lines = 10;
inline constexpr int diz_columns = 45;

// A FILE_ID.DIZ a sysop wrote, as read from `name`: printable ASCII lines
// with LF, CR LF or CR ends, tabs to stops of eight columns, up to a DOS
// Ctrl-Z end-of-file mark (and nothing after it but more, and line ends).
// Spaces at a line's end and blank lines at the text's end are dropped; a
// DIZ of blanks alone is empty. An empty string and `out`, the DIZ with
// DOS's CR LF line ends; or one line "name:line: reason".
std::string read_diz(const std::string& name, const Bytes& text, Bytes& out);

// The DIZ made from a board's pages (the stored page text, the four pages of
// five lines): their lines trimmed of spaces, without the blank ones and the
// rules drawn with '-', '=', '+' or '*', as many as the DIZ holds.
Bytes diz_from_pages(const Bytes& pages);

struct Entry {
    std::string name;  // 8.3, upper case
    Bytes data;
};

// The time every entry is stamped with, as a DOS date and time (the intro's
// year, 1 January 1994, midnight): the same inputs give the same ZIP.
inline constexpr std::uint32_t dos_time = ((1994 - 1980) << 9 | 1 << 5 | 1) << 16;

// A ZIP of `entries` in the form the era's unzippers read: names in 8.3 upper
// case, each entry deflated (zlib, level 9) behind a local header that holds
// its sizes and CRC (no data descriptors), DOS dates, no ZIP64 and no extra
// fields; written by minizip. An empty string, or why not.
std::string write_zip(const std::vector<Entry>& entries, Bytes& out);

// The file-area ZIP: INTRO.EXE and FILE_ID.DIZ.
inline constexpr const char* exe_name = "INTRO.EXE";
inline constexpr const char* diz_name = "FILE_ID.DIZ";
std::string file_area_zip(const Bytes& exe, const Bytes& diz, Bytes& out);

}  // namespace filearea
