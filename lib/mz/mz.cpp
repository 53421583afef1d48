#include "lib/mz/mz.h"

#include <sstream>

namespace mz {

namespace {

uint32_t paragraphs_for(uint32_t bytes) {
    return (bytes + paragraph_size - 1) / paragraph_size;
}

// Upper-case digits without leading zeros, and "h". Not through a stream:
// make_header runs in the maker page's module too, which would carry the C++
// library's whole locale machinery (most of the module) for this one line.
std::string hex(uint32_t value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    do {
        out.insert(out.begin(), digits[value & 15]);
        value >>= 4;
    } while (value != 0);
    return out + "h";
}

}  // namespace

std::string make_header(const Layout& layout, Header& header) {
    if (layout.load_size == 0) return "the image is empty";
    if (layout.entry >= layout.load_size)
        return "the entry " + hex(layout.entry) + " lies outside the image";
    if (layout.bss_end < layout.load_size) return "the uninitialised data ends before the image";
    if (layout.stack_top < layout.bss_end)
        return "the stack's top " + hex(layout.stack_top) + " lies below the data";
    if (layout.stack_top % 2 != 0) return "the stack's top " + hex(layout.stack_top) + " is odd";
    if (layout.stack_top > segment::size)
        return "code, data and stack take " + std::to_string(layout.stack_top) +
               " bytes, more than one 64 KiB segment";

    const uint32_t file_size = header_size + layout.load_size;
    header = Header{};
    header.last_page_bytes = static_cast<uint16_t>(file_size % page_size);
    header.pages = static_cast<uint16_t>((file_size + page_size - 1) / page_size);
    header.header_paragraphs = header_size / paragraph_size;
    // DOS gives the load image whole paragraphs, so the extra starts at the
    // image's paragraph-rounded end; the stack's top is paragraph-aligned or
    // not, either way it is covered.
    header.min_extra =
        static_cast<uint16_t>(paragraphs_for(layout.stack_top) - paragraphs_for(layout.load_size));
    // All memory, as DOS's own linkers ask: the program gives back what it
    // doesn't keep.
    header.max_extra = 0xFFFF;
    header.ss = 0;
    header.sp = static_cast<uint16_t>(layout.stack_top);  // 64 KiB wraps to 0, as SP does
    header.ip = static_cast<uint16_t>(layout.entry);
    header.cs = 0;
    header.relocation_offset = fields_size;
    return {};
}

std::array<uint8_t, header_size> encode(const Header& header) {
    const std::pair<Field, uint16_t> fields[] = {
        {Field::signature_field, header.signature},
        {Field::last_page_bytes, header.last_page_bytes},
        {Field::pages, header.pages},
        {Field::relocations, header.relocations},
        {Field::header_paragraphs, header.header_paragraphs},
        {Field::min_extra, header.min_extra},
        {Field::max_extra, header.max_extra},
        {Field::ss, header.ss},
        {Field::sp, header.sp},
        {Field::checksum, header.checksum},
        {Field::ip, header.ip},
        {Field::cs, header.cs},
        {Field::relocation_offset, header.relocation_offset},
        {Field::overlay, header.overlay},
    };
    static_assert(std::size(fields) == field_count);
    std::array<uint8_t, header_size> bytes{};
    for (const auto& [at, value] : fields) {
        bytes[offset(at)] = static_cast<uint8_t>(value);
        bytes[offset(at) + 1u] = static_cast<uint8_t>(value >> 8);
    }
    return bytes;
}

namespace {

// Sums little-endian words modulo 64 KiB. An odd last byte counts as a word with a high byte of 0:
// the bytes 01h 02h 03h add 0201h and 0003h, which makes 0204h.
uint16_t add_words(uint16_t sum, const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i < size; i += 2) {
        const uint16_t high = i + 1 < size ? bytes[i + 1] : 0;
        sum = static_cast<uint16_t>(sum + (bytes[i] | high << 8));
    }
    return sum;
}

}  // namespace

// Comes to FFFFh once set_checksum has run on the same header and image, so it can serve to test a
// stored checksum.
uint16_t word_sum(const Header& header, std::string_view image) {
    // The header is an even number of bytes, so the image's words keep
    // their places in the file.
    const auto bytes = encode(header);
    const uint16_t sum = add_words(0, bytes.data(), bytes.size());
    return add_words(sum, reinterpret_cast<const uint8_t*>(image.data()), image.size());
}

uint16_t checksum(std::span<const uint8_t> head, std::span<const uint8_t> image) {
    uint16_t sum = add_words(0, head.data(), head.size());
    sum = add_words(sum, image.data(), image.size());
    sum = static_cast<uint16_t>(sum - word(head.data(), Field::checksum));
    return static_cast<uint16_t>(0xFFFF - sum);
}

// Has to run after the last change to any other field, as each of them is part of the sum. Running
// it again gives the same value.
void set_checksum(Header& header, std::string_view image) {
    header.checksum =
        checksum(encode(header), {reinterpret_cast<const uint8_t*>(image.data()), image.size()});
}

}  // namespace mz
