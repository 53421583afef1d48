/*
 * Turns palette PNG bytes into a Picture, and images into PNG bytes, in memory through libpng.
 * Decoding checks the signature, sets up the reader, reads the header, copies the palette, then
 * reads the rows and checks each pixel. Encoding checks the sizes, may deflate the pixels itself,
 * and then has libpng write the chunks. One IoContext per call links the libpng callbacks to the
 * caller: it holds the read position or the output buffer, and the text of an error. A phase
 * function that returns false has left its reason there.
 */
#include "lib/iff/png_io.h"

#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace iff {

namespace {

// libpng reports errors by longjmp. Every routine that can raise one runs
// inside a small phase function whose frame holds nothing with a destructor
// and changes no local after its setjmp, so the jump never skips C++ cleanup.

struct IoContext {
    const std::uint8_t* src = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;
    Bytes* dst = nullptr;
    // A fixed array, so storing an error allocates nothing; a longer message is cut to 199
    // characters.
    char message[200] = {};
};

// libpng requires that its error handler does not return. The jump lands in the setjmp of the
// phase function now running, so the text must be stored first: that function can then only report
// false.
void on_error(png_structp png, png_const_charp message) {
    auto* ctx = static_cast<IoContext*>(png_get_error_ptr(png));
    std::snprintf(ctx->message, sizeof ctx->message, "%s", message);
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// `pos` never passes `size`, so the subtraction can't wrap, as adding a huge `n` to `pos` could.
// With size 100 and pos 96, a request for 8 bytes finds 4 left and raises the error before
// anything is copied.
void read_bytes(png_structp png, png_bytep out, png_size_t n) {
    auto* ctx = static_cast<IoContext*>(png_get_io_ptr(png));
    if (ctx->size - ctx->pos < n) png_error(png, "the file ends early");
    std::memcpy(out, ctx->src + ctx->pos, n);
    ctx->pos += n;
}

void write_bytes(png_structp png, png_bytep data, png_size_t n) {
    auto* ctx = static_cast<IoContext*>(png_get_io_ptr(png));
    ctx->dst->insert(ctx->dst->end(), data, data + n);
}

// There is nothing to flush in memory, but libpng needs the function: given null it falls back to
// its stdio flush, which would take the IoContext for a FILE.
void flush_bytes(png_structp) {}

struct Header {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bit_depth = 0;
    int colour_type = 0;
    // Points into memory libpng owns, so it is valid only while the read structs live.
    png_colorp palette = nullptr;
    int palette_entries = 0;
};

// Leaves a picture of another colour type without any transformation and still returns true;
// decode_png then refuses it by `colour_type`.
bool read_header(png_structp png, png_infop info, Header* h) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    int interlace = 0;
    png_get_IHDR(png, info, &h->width, &h->height, &h->bit_depth, &h->colour_type, &interlace,
                 nullptr, nullptr);
    if (h->colour_type == PNG_COLOR_TYPE_PALETTE) {
        if (png_get_PLTE(png, info, &h->palette, &h->palette_entries) == 0)
            png_error(png, "palette image without a PLTE chunk");
        // Spreads pixels of 1, 2 or 4 bits to one byte each without scaling them: at 2 bits, the
        // byte 0x1B becomes the indexes 0, 1, 2, 3.
        if (h->bit_depth < 8) png_set_packing(png);
        png_set_interlace_handling(png);
        // Must follow the two settings above: it brings the row size in `info` up to date with
        // them, and read_pixels relies on that size.
        png_read_update_info(png, info);
    }
    return true;
}

bool read_rows(png_structp png, png_infop info, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    // Reads on to IEND, so a file cut off after its pixels fails as well.
    png_read_end(png, info);
    return true;
}

// The chunks before the image data, then the data: libpng's IDAT stream
// from `rows`, or the one chunk `idat` when it is given.
bool write_all(png_structp png, png_infop info, const PngImage* image, int level, png_bytepp rows,
               const Bytes* idat) {
    // An error in any call below returns here a second time. By then `out` may hold the start of a
    // file, so a caller must look at the error before using it.
    if (setjmp(png_jmpbuf(png))) return false;
    if (level != Z_DEFAULT_COMPRESSION) png_set_compression_level(png, level);
    png_set_IHDR(png, info, image->width, image->height, 8,
                 image->rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!image->rgb) {
        // 256 entries are enough because write_png has refused a longer palette. Entry 2, for
        // example, comes from bytes 6, 7 and 8. libpng copies the array, so it may go out of scope
        // before the chunks are written.
        png_color palette[256];
        const int entries = static_cast<int>(image->palette.size() / 3);
        for (int i = 0; i < entries; ++i) {
            palette[i].red = image->palette[3u * i];
            palette[i].green = image->palette[3u * i + 1];
            palette[i].blue = image->palette[3u * i + 2];
        }
        png_set_PLTE(png, info, palette, entries);
    }
    png_write_info(png, info);
    if (idat != nullptr) {
        png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), idat->data(), idat->size());
        // Written by hand because png_write_end raises an error when libpng has not written the
        // IDAT data itself.
        png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
        return true;
    }
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

// The zlib stream of the image's rows, each behind filter type 0 (None),
// deflated in one call.
bool deflate_whole(const PngImage& image, std::size_t row_bytes, int level, Bytes& out) {
    Bytes raw;
    // One extra byte a row for the filter type: 320 by 200 palette pixels take 321 * 200 = 64,200
    // bytes.
    raw.reserve((row_bytes + 1) * image.height);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        raw.push_back(0);
        const auto row = image.pixels.subspan(y * row_bytes, row_bytes);
        raw.insert(raw.end(), row.begin(), row.end());
    }
    // compressBound gives the worst case, so compress2 can't run out of room. It then sets `size`
    // to the length really used, and the second resize cuts the buffer to it.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    out.resize(size);
    if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), level) != Z_OK)
        return false;
    out.resize(size);
    return true;
}

const char* colour_type_name(int t) {
    switch (t) {
        case PNG_COLOR_TYPE_GRAY:
            return "greyscale";
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return "greyscale with alpha";
        case PNG_COLOR_TYPE_RGB:
            return "RGB";
        case PNG_COLOR_TYPE_RGB_ALPHA:
            return "RGBA";
        default:
            return "unknown";
    }
}

// Frees what was made on every way out of decode_png, also when `png` exists but `info` does not.
// Don't copy it: both copies would free the same structs.
struct ReadStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~ReadStructs() {
        if (png != nullptr)
            png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
};

struct WriteStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~WriteStructs() {
        if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    }
};

}  // namespace

namespace {

// Far beyond any picture the intro takes, and small enough to allocate.
constexpr png_uint_32 kMaxReadSide = 4096;

// The read structs, reading from `ctx`: the size limit, and every chunk but
// those that make the picture skipped.
std::string start_reading(IoContext& ctx, ReadStructs& s) {
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &ctx, on_error, on_warning);
    if (s.png == nullptr || (s.info = png_create_info_struct(s.png)) == nullptr)
        return "out of memory";
    // A larger picture fails while its header is read, before read_pixels allocates anything, so
    // the pixels take at most 4096 * 4096 bytes, 16 MiB.
    png_set_user_limits(s.png, kMaxReadSide, kMaxReadSide);
    // Only IHDR, PLTE and IDAT make the picture. Every other chunk a paint
    // program may add (text, colour profiles, transparency) is skipped
    // unread, so no compressed text or profile is ever inflated.
    static const png_byte ancillary[] =
        "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0"
        "sRGB\0sTER\0tEXt\0tIME\0tRNS\0zTXt";
    // With a count of 0 this sets the default for chunks libpng does not know. The ones it does
    // know have to be named, which the next call does.
    png_set_keep_unknown_chunks(s.png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    // Each name takes five bytes, its four letters and a zero, the last zero being the literal's
    // own: 95 / 5 = 19 names. A name added without its separator would shift all those after it.
    png_set_keep_unknown_chunks(s.png, PNG_HANDLE_CHUNK_NEVER, ancillary,
                                static_cast<int>(sizeof ancillary / 5));
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // The fuzzer's mutations would nearly all end at a chunk's CRC or the
    // zlib checksum; past them it reaches the decoding that matters.
    png_set_crc_action(s.png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER32
    png_set_option(s.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
#endif
    // Reading starts at position 0, so libpng reads the signature again; decode_png's own check
    // does not move `pos`.
    png_set_read_fn(s.png, &ctx, read_bytes);
    return {};
}

// The rows of a palette image whose header `h` was read, one byte a pixel,
// each checked to be inside the palette.
std::string read_pixels(ReadStructs& s, IoContext& ctx, const Header& h, Picture& picture) {
    // Each row pointer below gets exactly `width` bytes, so libpng must not write more than that
    // per row.
    if (png_get_rowbytes(s.png, s.info) != h.width) return "bad PNG: unexpected row layout";
    picture.width = static_cast<int>(h.width);
    picture.height = static_cast<int>(h.height);
    picture.pixels.assign(static_cast<std::size_t>(h.width) * h.height, 0);
    std::vector<png_bytep> rows(h.height);
    for (png_uint_32 y = 0; y < h.height; ++y)
        rows[y] = picture.pixels.data() + static_cast<std::size_t>(y) * h.width;
    if (!read_rows(s.png, s.info, rows.data())) return std::string("bad PNG: ") + ctx.message;
    // A bit depth can express more indexes than the palette has: with 4 bits and 10 entries, 0 to
    // 9 pass and 12 is refused.
    for (std::uint8_t p : picture.pixels)
        if (p >= h.palette_entries)
            return "bad PNG: pixel colour " + std::to_string(p) + " is past the palette's " +
                   std::to_string(h.palette_entries) + " entries";
    return {};
}

}  // namespace

PngResult decode_png(ByteView data) {
    PngResult r;
    // The length comes first because png_sig_cmp reads eight bytes.
    if (data.size() < 8 || png_sig_cmp(data.data(), 0, 8) != 0) {
        r.error = "not a PNG file";
        return r;
    }
    // Declared before the structs, so it is destroyed after them; they keep pointers to it.
    IoContext ctx;
    ctx.src = data.data();
    ctx.size = data.size();
    ReadStructs s;
    if (r.error = start_reading(ctx, s); !r.error.empty()) return r;
    Header h;
    if (!read_header(s.png, s.info, &h)) {
        r.error = std::string("bad PNG: ") + ctx.message;
        return r;
    }
    if (h.colour_type != PNG_COLOR_TYPE_PALETTE) {
        r.error = std::string("not a palette (indexed-colour) PNG: its colour type is ") +
                  colour_type_name(h.colour_type);
        return r;
    }
    r.palette_entries = h.palette_entries;
    for (int i = 0; i < h.palette_entries && i < 256; ++i) {
        r.picture.cmap[3 * i] = h.palette[i].red;
        r.picture.cmap[3 * i + 1] = h.palette[i].green;
        r.picture.cmap[3 * i + 2] = h.palette[i].blue;
    }
    // On failure `picture` may already hold its size, colours and some rows; only `ok` says that
    // it can be used.
    if (r.error = read_pixels(s, ctx, h, r.picture); !r.error.empty()) return r;
    r.ok = true;
    return r;
}

std::string write_png(const PngImage& image, const PngDeflate& deflate, Bytes& out) {
    const std::size_t row_bytes = static_cast<std::size_t>(image.width) * (image.rgb ? 3 : 1);
    if (image.width == 0 || image.height == 0 || image.pixels.size() != row_bytes * image.height)
        return "picture has no pixels or the wrong number of them";
    if (!image.rgb &&
        (image.palette.empty() || image.palette.size() > 3 * 256 || image.palette.size() % 3 != 0))
        return "a palette picture needs 1 to 256 colours";
    Bytes idat;
    // Done before `out` is cleared, so a picture refused up to here leaves the caller's buffer as
    // it was.
    if (deflate.one_chunk && !deflate_whole(image, row_bytes, deflate.level, idat))
        return "cannot encode PNG: the image data does not deflate";
    IoContext ctx;
    out.clear();
    ctx.dst = &out;
    WriteStructs s;
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &ctx, on_error, on_warning);
    if (s.png == nullptr || (s.info = png_create_info_struct(s.png)) == nullptr)
        return "out of memory";
    png_set_write_fn(s.png, &ctx, write_bytes, flush_bytes);
    std::vector<png_bytep> rows(image.height);
    // libpng's writer takes pointers to non-const rows but only reads from them.
    for (std::uint32_t y = 0; y < image.height; ++y)
        rows[y] = const_cast<png_bytep>(image.pixels.data() + y * row_bytes);
    if (!write_all(s.png, s.info, &image, deflate.level, rows.data(),
                   deflate.one_chunk ? &idat : nullptr))
        return std::string("cannot encode PNG: ") + ctx.message;
    return {};
}

bool encode_png(const Picture& picture, Bytes& out, std::string& error) {
    // Tested before the casts below, which would turn -1 into 4,294,967,295.
    if (picture.width <= 0 || picture.height <= 0) {
        error = "picture has no pixels or the wrong number of them";
        return false;
    }
    PngImage image;
    image.width = static_cast<std::uint32_t>(picture.width);
    image.height = static_cast<std::uint32_t>(picture.height);
    image.palette = picture.cmap;
    image.pixels = picture.pixels;
    error = write_png(image, {}, out);
    return error.empty();
}

}  // namespace iff
