// A board's ANSI advert, as a sysop posts it on other boards: the logo in 80
// columns of half blocks in the VGA's 16 colours, the four pages below it in
// a frame in the panel's colours, CP437 with ANSI.SYS colour codes (bold for
// the bright colours, eight backgrounds, so that every ANSI viewer and BBS
// package shows it as drawn), and a SAUCE record at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/ansi/ansi.h"
#include "lib/bytes/bytes.h"
#include "lib/exe/exe.h"

namespace ansi {

using Bytes = bytes::Bytes;

// The advert's width and its logo's height, in cells.
inline constexpr int advert_columns = 80;
inline constexpr int advert_logo_rows = 25;
// How it draws: 16 colours, eight backgrounds, CP437.
inline constexpr Mode advert_mode{Colours::vga16, Charset::cp437, false};

// The SAUCE record (version 00) an ANSI viewer reads the file's facts from:
// 128 bytes at the very end, after an end-of-file character (1Ah).
inline constexpr std::size_t sauce_size = 128;
struct Sauce {
    std::string title;            // at most 35 characters
    std::string author;           // at most 20
    std::string group;            // at most 20
    std::string date;             // CCYYMMDD
    std::uint32_t file_size = 0;  // the bytes before the end-of-file character
    std::uint8_t data_type = 1;   // character
    std::uint8_t file_type = 1;   // ANSi
    std::uint16_t columns = advert_columns;
    std::uint16_t lines = 0;
    // Bit 0 iCE colours (off: the eight backgrounds only); bits 1-2 the
    // letter spacing, 01 for 8-pixel letters.
    std::uint8_t flags = 0x02;
    std::string font = "IBM VGA";
    bool operator==(const Sauce&) const = default;
};

Bytes sauce_record(const Sauce& sauce);
// Reads the SAUCE record at the end of `file`; false when there is none.
bool read_sauce(const Bytes& file, Sauce& out);

// The title an advert of these pages carries: the first line of text (not a
// rule), trimmed, its letters closed up when it is spaced out letter by
// letter, at most 35 characters.
std::string advert_title(const Bytes& pages);
// The board's name, for the SAUCE group: what the closing message's last line
// says before its ": " (the board's name before its number), else the title;
// at most 20 characters.
std::string board_name(const Bytes& message, const Bytes& pages);

// The logo as the intro shows it (its colour map through the DAC's six bits),
// rgb24 rows of picture_width pixels. Empty string or why not.
std::string logo_rgb(const Bytes& picture_file, std::vector<std::uint8_t>& rgb);

// The advert's cells, advert_columns wide: the logo, then the pages' frame.
std::string advert_cells(const exe::Stored& stored, std::vector<Cell>& cells, int& rows);

// The whole .ANS file, its SAUCE dated `date` (CCYYMMDD). Returns an empty
// string, or why not.
std::string make_advert(const exe::Stored& stored, const std::string& date, Bytes& out);

}  // namespace ansi
