#include "lib/png/png_io.h"

#include <png.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace png {

namespace {

// libpng reports errors by longjmp. Every routine that can raise one runs
// inside a small phase function whose frame holds nothing with a destructor
// and changes no local after its setjmp, so the jump never skips C++ cleanup.

struct IoContext {
    Bytes* dst = nullptr;
    char message[200] = {};
    bool idat_warned = false;  // libpng warned of the image data (a benign error is a warning)
};

void on_error(png_structp png, png_const_charp message) {
    auto* ctx = static_cast<IoContext*>(png_get_error_ptr(png));
    std::snprintf(ctx->message, sizeof ctx->message, "%s", message);
    png_longjmp(png, 1);
}

// libpng reads on past damage that it calls benign, an image stream that
// fails to inflate among them, and only warns ("IDAT: ..."); that is kept,
// to say why when the picture then lacks rows.
void on_warning(png_structp png, png_const_charp message) {
    auto* ctx = static_cast<IoContext*>(png_get_error_ptr(png));
    if (std::strncmp(message, "IDAT", 4) == 0) ctx->idat_warned = true;
}

void write_bytes(png_structp png, png_bytep data, png_size_t n) {
    auto* ctx = static_cast<IoContext*>(png_get_io_ptr(png));
    ctx->dst->insert(ctx->dst->end(), data, data + n);
}

void flush_bytes(png_structp) {}

// The chunks before the image data, then the data: libpng's IDAT stream
// from `rows`, or the one chunk `idat` when it is given.
bool write_all(png_structp png, png_infop info, const PngImage* image, int level, png_bytepp rows,
               const Bytes* idat) {
    if (setjmp(png_jmpbuf(png))) return false;
    if (level != Z_DEFAULT_COMPRESSION) png_set_compression_level(png, level);
    png_set_IHDR(png, info, image->width, image->height, 8,
                 image->rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!image->rgb) {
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
    raw.reserve((row_bytes + 1) * image.height);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        raw.push_back(0);
        const auto row = image.pixels.subspan(y * row_bytes, row_bytes);
        raw.insert(raw.end(), row.begin(), row.end());
    }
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

// libpng's structs in pairs that it frees together, each pair with one
// owner: never copied, so never freed twice.
struct ReadStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ReadStructs() = default;
    ReadStructs(const ReadStructs&) = delete;
    ReadStructs& operator=(const ReadStructs&) = delete;
    ~ReadStructs() {
        if (png != nullptr)
            png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
};

struct WriteStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    WriteStructs() = default;
    WriteStructs(const WriteStructs&) = delete;
    WriteStructs& operator=(const WriteStructs&) = delete;
    ~WriteStructs() {
        if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    }
};

// Past any photograph intro-make scales to the intro's size (decode.h's
// max_side), and small enough to allocate.
constexpr png_uint_32 kMaxReadSide = 8192;

// How much of the file libpng is handed at a time.
constexpr std::size_t kFeed = 64 * 1024;

const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint32_t big_endian(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// Whether a chunk of `type` comes before the image data.
bool has_chunk_before_idat(ByteView png, const char* type) {
    for (std::size_t at = 8; png.size() - at >= 8;) {
        const std::uint32_t length = big_endian(&png[at]);
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) return false;
        if (std::memcmp(&png[at + 4], type, 4) == 0) return true;
        if (length > png.size() - at - 8) return false;
        at += std::size_t{12} + length;
        if (at > png.size()) return false;
    }
    return false;
}

// One reading: libpng's progressive reader, handed the file a piece at a
// time until the end of the image. It inflates the image data only as far
// as the rows need: a stream that runs on after the last row (a
// decompression bomb) ends there, and the rest of the chunk is skipped.
struct Reader {
    IoContext ctx;
    bool shown = false;             // the viewer's transformations (decode_shown_png)
    bool apply_gamma = false;       // shown: the file's gAMA counts (no sRGB or iCCP chunk)
    const char* refusal = nullptr;  // the info callback's reason to stop, not a fault
    bool ended = false;             // IEND read
    bool last_row = false;          // the last row of the last pass given
    int interlace = 0;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bit_depth = 0;
    int colour_type = 0;
    png_size_t row_bytes = 0;
    Bytes* pixels = nullptr;
    std::vector<png_bytep> rows;
    // A palette image's PLTE and tRNS as the file stores them, taken before
    // any transformation is set up: whether libpng hands back the palette
    // its gamma changed differs between revisions of one release (Debian's
    // 1.6.39-2+deb12u4 keeps it apart from the info struct, deb12u5 shares
    // it again), so the gamma is applied here, from the value in gAMA.
    int entries = 0;
    std::array<std::uint8_t, 256 * 3> plte{};
    std::array<std::uint8_t, 256> trns{};
    png_fixed_point gamma = 0;  // the file's gAMA when it counts (shown), else 0
};

// The screen's gamma a file's is converted to (libpng's PNG_GAMMA_sRGB), in
// gAMA's fixed point (100000 for 1.0).
constexpr double kScreenGamma = 220000;

// Whether libpng takes a gamma (fixed point) as other than 1: 5% off it.
bool significant(double gamma) {
    return gamma < 95000 || gamma > 105000;
}

// A component of a file of gamma `file_gamma` (gAMA's fixed point) on the
// screen: libpng's own 8-bit correction, step for step, so that a palette
// entry comes out as the same sample of a greyscale or RGB file does,
// rounded alike, and unchanged when libpng would change nothing (the two
// gammas within 5% of each other).
std::uint8_t on_screen(std::uint8_t value, png_fixed_point file_gamma) {
    if (!significant(std::floor(file_gamma * kScreenGamma / 100000 + .5))) return value;
    // The exponent, 1 / (file * screen), rounded to the fixed point.
    const double exponent = std::floor(1e15 / file_gamma / kScreenGamma + .5);
    if (!significant(exponent) || value == 0 || value == 255) return value;
    return static_cast<std::uint8_t>(
        std::floor(255 * std::pow(static_cast<int>(value) / 255., exponent * .00001) + .5));
}

void start_rows(Reader& r, png_structp png, png_infop info) {
    r.row_bytes = png_get_rowbytes(png, info);
    const std::size_t per_pixel = r.colour_type == PNG_COLOR_TYPE_PALETTE ? 1 : 4;
    if (r.row_bytes != r.width * per_pixel) png_error(png, "unexpected row layout");
    r.pixels->assign(r.row_bytes * r.height, 0);
    r.rows.resize(r.height);
    for (png_uint_32 y = 0; y < r.height; ++y)
        r.rows[y] = r.pixels->data() + y * r.row_bytes;
}

void on_info(png_structp png, png_infop info) {
    auto* r = static_cast<Reader*>(png_get_progressive_ptr(png));
    png_get_IHDR(png, info, &r->width, &r->height, &r->bit_depth, &r->colour_type, &r->interlace,
                 nullptr, nullptr);
    if (r->colour_type == PNG_COLOR_TYPE_PALETTE) {
        png_colorp palette = nullptr;
        int entries = 0;
        if (png_get_PLTE(png, info, &palette, &entries) == 0)
            png_error(png, "palette image without a PLTE chunk");
        r->entries = entries < 256 ? entries : 256;
        for (int i = 0; i < r->entries; ++i) {
            r->plte[3u * i] = palette[i].red;
            r->plte[3u * i + 1] = palette[i].green;
            r->plte[3u * i + 2] = palette[i].blue;
        }
        r->trns.fill(0xFF);
        png_bytep trans = nullptr;
        int count = 0;
        if (png_get_tRNS(png, info, &trans, &count, nullptr) != 0 && trans != nullptr)
            std::memcpy(r->trns.data(), trans, static_cast<std::size_t>(count < 256 ? count : 256));
        if (r->bit_depth < 8) png_set_packing(png);
    } else if (!r->shown) {
        r->refusal = "not a palette PNG";
        png_error(png, r->refusal);
    } else {
        // Every other kind as 8-bit RGBA, its transparency as alpha.
        if (r->bit_depth == 16) png_set_strip_16(png);
        if (r->colour_type == PNG_COLOR_TYPE_GRAY || r->colour_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
            if (r->bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
            png_set_gray_to_rgb(png);
        }
        if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    }
    if (r->shown) {
        png_fixed_point gamma = 0;
        if (r->apply_gamma && png_get_gAMA_fixed(png, info, &gamma) != 0 && gamma > 0) {
            // A palette's entries are converted by on_screen, the samples
            // of the other kinds by libpng as it decodes them.
            if (r->colour_type == PNG_COLOR_TYPE_PALETTE)
                r->gamma = gamma;
            else
                png_set_gamma_fixed(png, PNG_DEFAULT_sRGB, gamma);
        }
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    start_rows(*r, png, info);
}

// The last of the seven passes that holds pixels of a picture of this size.
int last_pass(png_uint_32 width, png_uint_32 height) {
    for (int pass = 6; pass > 0; --pass)
        if (PNG_PASS_COLS(width, pass) > 0 && PNG_PASS_ROWS(height, pass) > 0) return pass;
    return 0;
}

void on_row(png_structp png, png_bytep row, png_uint_32 number, int pass) {
    auto* r = static_cast<Reader*>(png_get_progressive_ptr(png));
    if (row != nullptr && number < r->height)
        png_progressive_combine_row(png, r->rows[number], row);
    const int final_pass = r->interlace == PNG_INTERLACE_NONE ? 0 : last_pass(r->width, r->height);
    if (number + 1 == r->height && pass == final_pass) r->last_row = true;
}

void on_end(png_structp png, png_infop) {
    static_cast<Reader*>(png_get_progressive_ptr(png))->ended = true;
}

// Hands libpng the file until the image has ended or the file has; false
// when libpng raised an error.
bool feed(png_structp png, png_infop info, Reader* r, const std::uint8_t* data, std::size_t size) {
    if (setjmp(png_jmpbuf(png))) return false;
    for (std::size_t at = 0; at < size && !r->ended;) {
        const std::size_t n = size - at < kFeed ? size - at : kFeed;
        png_process_data(png, info, const_cast<png_bytep>(data + at), n);
        at += n;
    }
    return true;
}

// The read structs for `r`: the size limit, and every chunk skipped unread
// but those that make the picture (IHDR, PLTE, IDAT) and, for the picture as
// shown, those that change what it shows (tRNS, gAMA, sRGB).
std::string start_reading(Reader& r, ReadStructs& s) {
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r.ctx, on_error, on_warning);
    if (s.png == nullptr || (s.info = png_create_info_struct(s.png)) == nullptr)
        return "out of memory";
    png_set_user_limits(s.png, kMaxReadSide, kMaxReadSide);
    // No compressed text or colour profile is ever inflated: the picture
    // takes none of them.
    static const png_byte ancillary[] =
        "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0"
        "sRGB\0sTER\0tEXt\0tIME\0tRNS\0zTXt";
    static const png_byte shown[] = "gAMA\0sRGB\0tRNS";
    png_set_keep_unknown_chunks(s.png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(s.png, PNG_HANDLE_CHUNK_NEVER, ancillary,
                                static_cast<int>(sizeof ancillary / 5));
    if (r.shown)
        png_set_keep_unknown_chunks(s.png, PNG_HANDLE_CHUNK_AS_DEFAULT, shown,
                                    static_cast<int>(sizeof shown / 5));
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // The fuzzer's mutations would nearly all end at a chunk's CRC or the
    // zlib checksum; past them it reaches the decoding that matters.
    png_set_crc_action(s.png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER32
    png_set_option(s.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
#endif
    png_set_progressive_read_fn(s.png, &r, on_info, on_row, on_end);
    return {};
}

// Reads `data` with `r` into `pixels`; the palette, when there is one, into
// `palette` and its entries' alpha into `alpha` (255: opaque). Returns an
// empty string, or why not, with `refused` telling a picture of a kind the
// caller does not take from a damaged file.
std::string read_png(ByteView data, Reader& r, Bytes& pixels, iff::Picture* palette, int* entries,
                     std::uint8_t* alpha, bool& refused) {
    refused = false;
    if (data.size() < 8 || std::memcmp(data.data(), kSignature, 8) != 0) return "not a PNG file";
    ReadStructs s;
    r.pixels = &pixels;
    if (std::string e = start_reading(r, s); !e.empty()) return e;
    if (!feed(s.png, s.info, &r, data.data(), data.size())) {
        refused = r.refusal != nullptr;
        return r.ctx.message;
    }
    if (!r.ended) return "the file ends early";
    // A stream that stops inflating (a damaged byte, no zlib header) or ends
    // before the last row leaves rows libpng never gives: the picture is
    // not all there, though libpng went on to the end of the file.
    if (!r.last_row)
        return r.ctx.idat_warned ? "its image data does not inflate"
                                 : "its image data ends before its last row";
    if (r.colour_type == PNG_COLOR_TYPE_PALETTE && palette != nullptr) {
        *entries = r.entries;
        for (std::size_t i = 0; i < 3u * static_cast<std::size_t>(r.entries); ++i)
            palette->cmap[i] = r.gamma > 0 ? on_screen(r.plte[i], r.gamma) : r.plte[i];
        if (alpha != nullptr) std::memcpy(alpha, r.trns.data(), 256);
    }
    return {};
}

std::string pixels_in_palette(const Bytes& pixels, int entries) {
    for (std::uint8_t p : pixels)
        if (p >= entries)
            return "pixel colour " + std::to_string(p) + " is past the palette's " +
                   std::to_string(entries) + " entries";
    return {};
}

}  // namespace

bool read_png_header(ByteView png, PngHeader& out) {
    // The signature, then IHDR: its length (13), type, width and height.
    if (png.size() < 33 || std::memcmp(png.data(), kSignature, 8) != 0 ||
        big_endian(&png[8]) != 13 || std::memcmp(&png[12], "IHDR", 4) != 0)
        return false;
    out.width = big_endian(&png[16]);
    out.height = big_endian(&png[20]);
    out.bit_depth = png[24];
    out.colour_type = png[25];
    return true;
}

PngResult decode_png(ByteView data) {
    PngResult r;
    Reader reader;
    bool refused = false;
    const std::string error =
        read_png(data, reader, r.picture.pixels, &r.picture, &r.palette_entries, nullptr, refused);
    if (refused) {
        r.error = std::string("not a palette (indexed-colour) PNG: its colour type is ") +
                  colour_type_name(reader.colour_type);
        return r;
    }
    if (!error.empty()) {
        r.error = error == "not a PNG file" ? error : "bad PNG: " + error;
        return r;
    }
    r.picture.width = static_cast<int>(reader.width);
    r.picture.height = static_cast<int>(reader.height);
    if (std::string e = pixels_in_palette(r.picture.pixels, r.palette_entries); !e.empty()) {
        r.error = "bad PNG: " + e;
        return r;
    }
    r.ok = true;
    return r;
}

std::string decode_shown_png(ByteView data, ShownPng& out) {
    Reader reader;
    reader.shown = true;
    reader.apply_gamma =
        !has_chunk_before_idat(data, "sRGB") && !has_chunk_before_idat(data, "iCCP");
    ShownPng shown;
    Bytes pixels;
    bool refused = false;
    if (std::string e = read_png(data, reader, pixels, &shown.picture, &shown.palette_entries,
                                 shown.alpha.data(), refused);
        !e.empty())
        return e;
    shown.palette = reader.colour_type == PNG_COLOR_TYPE_PALETTE;
    if (shown.palette) {
        if (std::string e = pixels_in_palette(pixels, shown.palette_entries); !e.empty()) return e;
        shown.picture.width = static_cast<int>(reader.width);
        shown.picture.height = static_cast<int>(reader.height);
        shown.picture.pixels = std::move(pixels);
    } else {
        shown.rgba = std::move(pixels);
    }
    shown.width = reader.width;
    shown.height = reader.height;
    out = std::move(shown);
    return {};
}

std::string write_png(const PngImage& image, const PngDeflate& deflate, Bytes& out) {
    const std::size_t row_bytes = static_cast<std::size_t>(image.width) * (image.rgb ? 3 : 1);
    if (image.width == 0 || image.height == 0 || image.pixels.size() != row_bytes * image.height)
        return "picture has no pixels or the wrong number of them";
    if (!image.rgb &&
        (image.palette.empty() || image.palette.size() > 3 * 256 || image.palette.size() % 3 != 0))
        return "a palette picture needs 1 to 256 colours";
    Bytes idat;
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
    for (std::uint32_t y = 0; y < image.height; ++y)
        rows[y] = const_cast<png_bytep>(image.pixels.data() + y * row_bytes);
    if (!write_all(s.png, s.info, &image, deflate.level, rows.data(),
                   deflate.one_chunk ? &idat : nullptr))
        return std::string("cannot encode PNG: ") + ctx.message;
    return {};
}

std::string encode_png(const iff::Picture& picture, Bytes& out) {
    if (picture.width <= 0 || picture.height <= 0)
        return "picture has no pixels or the wrong number of them";
    PngImage image;
    image.width = static_cast<std::uint32_t>(picture.width);
    image.height = static_cast<std::uint32_t>(picture.height);
    image.palette = picture.cmap;
    image.pixels = picture.pixels;
    return write_png(image, {}, out);
}

}  // namespace png
