/*
 * Recognises a picture file by its leading bytes, reads its size, and decodes it into a Shown with
 * transparency already blended onto black. The read functions return an empty string on success
 * and otherwise the reason as text. A caller gets a Format from format_of and hands it to
 * read_picture, which checks the size through read_size before it starts the decoder for that
 * format. PNG and GIF results both pass through on_black, while read_jpeg fills the Shown
 * directly.
 */
#include "lib/decode/decode.h"

#include <array>
#include <cstring>

#include "lib/gif/read.h"
#include "lib/png/png_io.h"

namespace decode {

namespace {

// The length is passed in because some signatures contain zero bytes, where strlen would stop
// early. A file shorter than `at + size` is no match, so memcmp stays within the data.
bool starts_with(ByteView file, const char* magic, std::size_t size, std::size_t at = 0) {
    return file.size() >= at + size && std::memcmp(file.data() + at, magic, size) == 0;
}

std::string damaged(Format format, const std::string& reason) {
    return std::string("the ") + format_name(format) + " is damaged or cut short (" + reason + ")";
}

// A picture as its format's reader gives it, shown on black: a palette
// image's entries blended by their alpha, any other's pixels by theirs.
Shown on_black(std::uint32_t width, std::uint32_t height, bool indexed, int entries,
               const std::array<std::uint8_t, 256>& alpha, iff::Picture&& picture, Bytes&& rgba) {
    Shown shown;
    shown.width = width;
    shown.height = height;
    if (indexed) {
        shown.indexed = true;
        shown.entries = entries;
        shown.picture = std::move(picture);
        // Three colour bytes per entry: entry 5 is bytes 15 to 17 of cmap. `entries` may not
        // exceed 256, the length of `alpha`.
        for (int i = 0; i < shown.entries; ++i)
            for (int c = 0; c < 3; ++c)
                shown.picture.cmap[3u * i + c] =
                    over_black(shown.picture.cmap[3u * i + c], alpha[static_cast<unsigned>(i)]);
    } else {
        shown.rgba = std::move(rgba);
        for (std::size_t i = 0; i < shown.rgba.size(); i += 4) {
            for (int c = 0; c < 3; ++c)
                shown.rgba[i + c] = over_black(shown.rgba[i + c], shown.rgba[i + 3]);
            // Set after the colours, since each blend above reads the pixel's original alpha.
            shown.rgba[i + 3] = 255;
        }
    }
    return shown;
}

std::string read_png(ByteView file, Shown& out) {
    png::ShownPng png;
    if (std::string e = png::decode_shown_png(file, png); !e.empty())
        return damaged(Format::png, e);
    // tRNS gives each entry its alpha.
    out = on_black(png.width, png.height, png.palette, png.palette_entries, png.alpha,
                   std::move(png.picture), std::move(png.rgba));
    return {};
}

// `out` is assigned only after decoding succeeds, so a damaged file leaves it as it was.
std::string read_gif(ByteView file, Shown& out) {
    gif::ShownGif gif;
    if (std::string e = gif::decode_shown_gif(file, gif); !e.empty())
        return damaged(Format::gif, e);
    out = on_black(gif.width, gif.height, gif.indexed, gif.entries, gif.alpha,
                   std::move(gif.picture), std::move(gif.rgba));
    return {};
}

}  // namespace

// Looks at the signature alone: a file cut off right after it still gets its format, and the
// damage is reported later by that format's reader.
Format format_of(ByteView file) {
    if (starts_with(file, "\x89PNG\r\n\x1A\n", 8)) return Format::png;
    if (starts_with(file, "GIF87a", 6) || starts_with(file, "GIF89a", 6)) return Format::gif;
    if (starts_with(file, "\xFF\xD8\xFF", 3)) return Format::jpeg;
    return Format::none;
}

const char* format_name(Format format) {
    switch (format) {
        case Format::png:
            return "PNG";
        case Format::gif:
            return "GIF";
        case Format::jpeg:
            return "JPEG";
        default:
            return "picture";
    }
}

// Names a format that can't be read here, for use in a message; empty if it isn't recognised
// either.
std::string other_format(ByteView file) {
    // Two letters could begin any text, so a minimum length is required too.
    if (starts_with(file, "BM", 2) && file.size() >= 26) return "a BMP picture";
    // Bytes 4 to 7 hold the RIFF length, which varies, so they are skipped.
    if (starts_with(file, "RIFF", 4) && starts_with(file, "WEBP", 4, 8)) return "a WebP picture";
    if (starts_with(file, "II*\0", 4) || starts_with(file, "MM\0*", 4)) return "a TIFF picture";
    if (starts_with(file, "ftypavif", 8, 4) || starts_with(file, "ftypavis", 8, 4))
        return "an AVIF picture";
    if (starts_with(file, "ftypheic", 8, 4) || starts_with(file, "ftypmif1", 8, 4))
        return "a HEIF picture";
    if (starts_with(file, "\0\0\1\0", 4) && file.size() >= 22) return "an icon (ICO)";
    return {};
}

std::string read_size(ByteView file, Format format, std::uint32_t& width, std::uint32_t& height) {
    switch (format) {
        case Format::png: {
            png::PngHeader header;
            if (!png::read_png_header(file, header))
                return damaged(format, "it does not begin with its IHDR chunk");
            width = header.width;
            height = header.height;
            return {};
        }
        case Format::gif:
            if (std::string e = gif::read_gif_size(file, width, height); !e.empty())
                return damaged(format, e);
            return {};
        case Format::jpeg:
            if (std::string e = jpeg_size(file, width, height); !e.empty())
                return damaged(format, e);
            return {};
        default:
            return "not a PNG, GIF or JPEG file";
    }
}

std::string read_picture(ByteView file, Format format, Shown& out) {
    std::uint32_t width = 0, height = 0;
    if (std::string e = read_size(file, format, width, height); !e.empty()) return e;
    // Refused before any pixels are decoded, so a huge size in a small file costs no decoding. A
    // side of exactly max_side passes.
    if (width == 0 || height == 0 || width > max_side || height > max_side)
        return "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
               ", which is not read";
    switch (format) {
        case Format::png:
            return read_png(file, out);
        case Format::gif:
            return read_gif(file, out);
        case Format::jpeg:
            // read_jpeg's reason is wrapped here; read_png and read_gif wrap their own.
            if (std::string e = read_jpeg(file, out); !e.empty()) return damaged(format, e);
            return {};
        default:
            return "not a PNG, GIF or JPEG file";
    }
}

}  // namespace decode
