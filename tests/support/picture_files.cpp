/*
 * Makes PNG, GIF and JPEG files in memory as test input. Ordinary files go through libpng, giflib
 * and libjpeg, with callbacks or a memory destination collecting the bytes. Two more are put
 * together by hand, because they need streams an encoder wouldn't write: a PNG whose data runs on
 * far past its last row, and a GIF stuffed with clear codes. A picture that libpng or giflib
 * refuses ends in a runtime_error, while a libjpeg error ends the process.
 */
#include "tests/support/picture_files.h"

#include <gif_lib.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

// jpeglib.h needs FILE and size_t before it.
#include <jpeglib.h>

namespace testing_support {

namespace {

// --- PNG ----------------------------------------------------------------------

void on_png_error(png_structp png, png_const_charp message) {
    std::fprintf(stderr, "png_file: %s\n", message);
    // libpng doesn't allow an error handler to return, so this goes back to the setjmp in
    // write_png().
    png_longjmp(png, 1);
}

// The io pointer is the Bytes that png_file() passed to png_set_write_fn().
void on_png_write(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

void on_png_flush(png_structp) {}

// Everything that can raise a libpng error, in a frame with nothing to
// destroy.
bool write_png(png_structp png, png_infop info, const PngShape* shape, png_bytepp rows) {
    // Returns 0 when first called and non-zero when on_png_error() jumps here. The caller owns
    // both structures and frees them either way.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, shape->width, shape->height, shape->bit_depth, shape->colour_type,
                 shape->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!shape->palette.empty()) {
        png_color colours[256];
        // Three bytes make an entry, so 12 bytes give 4; the array has room for the 256 entries a
        // PNG palette may hold.
        const int entries = static_cast<int>(shape->palette.size() / 3);
        for (int i = 0; i < entries; ++i)
            colours[i] = {shape->palette[3u * i], shape->palette[3u * i + 1],
                          shape->palette[3u * i + 2]};
        png_set_PLTE(png, info, colours, entries);
    }
    if (shape->trns) {
        // A palette picture's tRNS is one alpha byte for each entry, counted from entry 0; entries
        // past its end are opaque.
        if (shape->colour_type == PNG_COLOR_TYPE_PALETTE) {
            png_set_tRNS(png, info, shape->trns->data(), static_cast<int>(shape->trns->size()),
                         nullptr);
        } else {
            // A grey or RGB tRNS: 16-bit values, as the chunk stores them.
            const Bytes& t = *shape->trns;
            png_color_16 colour{};
            auto at = [&](std::size_t i) {
                // High byte first: 0x01, 0x02 gives 0x0102. A tRNS that is too short makes at()
                // throw.
                return static_cast<png_uint_16>(t.at(2 * i) << 8 | t.at(2 * i + 1));
            };
            if (shape->colour_type == PNG_COLOR_TYPE_GRAY) {
                colour.gray = at(0);
            } else {
                colour.red = at(0);
                colour.green = at(1);
                colour.blue = at(2);
            }
            png_set_tRNS(png, info, nullptr, 0, &colour);
        }
    }
    if (shape->gamma) png_set_gAMA(png, info, *shape->gamma);
    if (shape->srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    // Writes the chunks that come before the pixels, so every png_set call has to be done by now.
    png_write_info(png, info);
    // Takes full rows even for an interlaced picture, as libpng picks out the seven passes itself.
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

// --- GIF ----------------------------------------------------------------------

int on_gif_write(GifFileType* gif, const GifByteType* data, int n) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    // giflib takes any count other than n as a failed write.
    return n;
}

ColorMapObject* colour_map(const Bytes& colours) {
    const int count = static_cast<int>(colours.size() / 3);
    // giflib makes maps only for powers of two: 12 bytes give 4 colours, while 9 bytes ask for 3
    // and are refused. The caller frees the map.
    ColorMapObject* map = GifMakeMapObject(count, nullptr);
    if (map == nullptr)
        throw std::runtime_error("gif_file: a colour map of " + std::to_string(count) + " colours");
    for (int i = 0; i < count; ++i)
        map->Colors[i] = {colours[3u * i], colours[3u * i + 1], colours[3u * i + 2]};
    return map;
}

void gif_check(int status, GifFileType* gif, const char* what) {
    if (status != GIF_OK)
        throw std::runtime_error(std::string("gif_file: ") + what + ": " +
                                 GifErrorString(gif->Error));
}

// --- JPEG ---------------------------------------------------------------------

// No exception through libjpeg's C frames: a fixture libjpeg refuses is the
// test's own mistake.
void on_jpeg_error(j_common_ptr info) {
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    std::fprintf(stderr, "jpeg_file: %s\n", message);
    // libjpeg's error_exit must not return to the library.
    std::abort();
}

}  // namespace

Bytes png_file(const PngShape& shape) {
    Bytes out;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, on_png_write, on_png_flush);
    // The row length comes from the data, so any bit depth and channel count works: 6 bytes over 3
    // rows make 2 a row. The height must not be 0, and each row starts on a new byte.
    const std::size_t row = shape.samples.size() / shape.height;
    std::vector<png_bytep> rows(shape.height);
    for (std::uint32_t y = 0; y < shape.height; ++y)
        rows[y] = const_cast<png_bytep>(shape.samples.data() + y * row);
    const bool ok = write_png(png, info, &shape, rows.data());
    // Freed before the throw, so a refused picture leaks nothing.
    png_destroy_write_struct(&png, &info);
    if (!ok) throw std::runtime_error("png_file: libpng refused the picture");
    return out;
}

// `rgb` holds width * height * 3 bytes. The header declares only those rows, yet the data inflates
// to height * (1 + 3 * width) bytes plus the tail: 14 bytes and `tail_mib` MiB for a 2 x 2
// picture.
Bytes png_bomb(std::uint32_t width, std::uint32_t height, const Bytes& rgb,
               std::uint32_t tail_mib) {
    // Raw deflate pieces, each ended by a full flush so that they join: the
    // rows, then one MiB of zeros repeated (a full flush forgets the window,
    // so every MiB deflates to the same bytes), then the final empty block.
    Bytes raw;
    for (std::uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);  // filter type None
        raw.insert(raw.end(), rgb.begin() + y * width * 3, rgb.begin() + (y + 1) * width * 3);
    }
    auto deflated = [](const Bytes& in, int flush) {
        z_stream z{};
        // Negative window bits leave out the zlib header and checksum, which would otherwise stand
        // between the joined pieces.
        deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
        // The extra 64 bytes leave room for the marker a full flush adds.
        Bytes out(deflateBound(&z, static_cast<uLong>(in.size())) + 64);
        z.next_in = const_cast<Bytef*>(in.data());
        z.avail_in = static_cast<uInt>(in.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, flush);
        out.resize(out.size() - z.avail_out);
        deflateEnd(&z);
        return out;
    };
    const Bytes mib(1u << 20, 0);
    const Bytes rows = deflated(raw, Z_FULL_FLUSH);
    const Bytes zeros = deflated(mib, Z_FULL_FLUSH);
    const Bytes end = deflated({}, Z_FINISH);
    // The checksum covers the inflated bytes. Combining the sum of one MiB again and again gives
    // the tail's share without running through all its zeros.
    uLong adler = adler32(adler32(0, nullptr, 0), raw.data(), static_cast<uInt>(raw.size()));
    const uLong mib_adler =
        adler32(adler32(0, nullptr, 0), mib.data(), static_cast<uInt>(mib.size()));
    for (std::uint32_t i = 0; i < tail_mib; ++i)
        adler = adler32_combine(adler, mib_adler, static_cast<z_off_t>(mib.size()));

    // The zlib header that the raw pieces lack; the Adler-32 that closes the stream follows below,
    // high byte first.
    Bytes stream = {0x78, 0xDA};
    stream.insert(stream.end(), rows.begin(), rows.end());
    stream.reserve(stream.size() + zeros.size() * tail_mib + end.size() + 4);
    for (std::uint32_t i = 0; i < tail_mib; ++i)
        stream.insert(stream.end(), zeros.begin(), zeros.end());
    stream.insert(stream.end(), end.begin(), end.end());
    for (int shift = 24; shift >= 0; shift -= 8)
        stream.push_back(static_cast<std::uint8_t>(adler >> shift));

    auto chunk = [](Bytes& out, const char* type, const Bytes& data) {
        const std::uint32_t n = static_cast<std::uint32_t>(data.size());
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<std::uint8_t>(n >> shift));
        // The CRC starts here, at the type: it covers type and data but not the length, and the
        // length counts the data alone.
        const std::size_t at = out.size();
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), data.begin(), data.end());
        const uLong crc = crc32(0, out.data() + at, static_cast<uInt>(out.size() - at));
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<std::uint8_t>(crc >> shift));
    };
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    for (const std::uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            header.push_back(static_cast<std::uint8_t>(v >> shift));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, not interlaced
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", stream);
    chunk(png, "IEND", {});
    return png;
}

Bytes gif_file(const GifShape& shape) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, on_gif_write, &error);
    if (gif == nullptr) throw std::runtime_error("gif_file: EGifOpen failed");
    // Must come before the screen descriptor, which writes the version; the transparency extension
    // belongs to GIF89a.
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = shape.colours.empty() ? nullptr : colour_map(shape.colours);
    gif_check(EGifPutScreenDesc(gif, shape.width, shape.height, 8, 0, global), gif, "screen");
    // giflib has copied the map by now, and a null one is accepted.
    GifFreeMapObject(global);
    for (const GifFrame& frame : shape.frames) {
        // A negative index means no transparent colour and no control block. The block applies to
        // the image that follows it, so it's written first.
        if (frame.transparent >= 0) {
            GraphicsControlBlock control{};
            control.TransparentColor = frame.transparent;
            GifByteType block[4];
            EGifGCBToExtension(&control, block);
            gif_check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, block), gif, "extension");
        }
        ColorMapObject* local = frame.colours.empty() ? nullptr : colour_map(frame.colours);
        gif_check(EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height,
                                   frame.interlaced, local),
                  gif, "frame");
        GifFreeMapObject(local);
        // Rows in the order the file holds them.
        std::vector<int> order;
        if (frame.interlaced) {
            // giflib only flags a frame as interlaced and writes lines as they come, so the order
            // is made here. Ten rows go out as 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
            for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
                for (int y = start; y < frame.height; y += step)
                    order.push_back(y);
        } else {
            for (int y = 0; y < frame.height; ++y)
                order.push_back(y);
        }
        for (const int y : order)
            gif_check(EGifPutLine(gif,
                                  const_cast<GifPixelType*>(frame.pixels.data()) +
                                      static_cast<std::size_t>(y) * frame.width,
                                  frame.width),
                      gif, "line");
    }
    // Closing writes the GIF's trailer, so the bytes aren't complete before it.
    if (EGifCloseFile(gif, &error) != GIF_OK) throw std::runtime_error("gif_file: close failed");
    return out;
}

Bytes jpeg_file(const JpegShape& shape) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // Set before jpeg_create_compress(), which may already report an error. The standard manager
    // is filled in first, then its exit replaced.
    info.err = jpeg_std_error(&errors);
    errors.error_exit = on_jpeg_error;
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer, libjpeg allocates and grows one itself, to be released with
    // free().
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(shape.width);
    info.image_height = static_cast<JDIMENSION>(shape.height);
    info.input_components = shape.components;
    info.in_color_space = shape.components == 1   ? JCS_GRAYSCALE
                          : shape.components == 4 ? JCS_CMYK
                                                  : JCS_RGB;
    // Picks the file's colour space from in_color_space, so that has to be set first.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, shape.quality, TRUE);
    // libjpeg keeps a pointer to this list, so it's declared out here to live until compression
    // ends.
    std::vector<jpeg_scan_info> scans;
    if (shape.every_scan) {
        // Each coefficient's band alone, refined from bit 10 down to 0.
        for (int k = 0; k < 64; ++k)
            for (int al = 10; al >= 0; --al)
                scans.push_back({1, {0, 0, 0, 0}, k, k, al == 10 ? 0 : al + 1, al});
        info.scan_info = scans.data();
        info.num_scans = static_cast<int>(scans.size());
    } else if (shape.progressive) {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    const std::size_t row = static_cast<std::size_t>(shape.width) * shape.components;
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {const_cast<JSAMPLE*>(shape.samples.data()) + row * info.next_scanline};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    // The buffer and size are final only after jpeg_finish_compress().
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

// The clear codes at the front draw nothing, so the picture stays the same while the file grows by
// 9 bytes for every 8 of them.
Bytes gif_clear_bomb(int width, int height, const Bytes& pixels, std::uint64_t clears) {
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    // Low byte first: 320 goes out as 0x40, 0x01.
    const auto u16 = [&out](int v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    u16(width);
    u16(height);
    out.insert(out.end(), {0xF7, 0, 0});  // a global map of 256 entries
    for (int i = 0; i < 256; ++i)
        out.insert(out.end(), 3, static_cast<std::uint8_t>(i));
    out.push_back(0x2C);
    u16(0);
    u16(0);
    u16(width);
    u16(height);
    out.push_back(0);
    out.push_back(8);  // the code size: clear 256, end 257, 9-bit codes
    Bytes data;
    std::uint64_t held = 0;
    int count = 0;
    // Packs codes from the lowest bit up. A first 256 sends out 0x00 and keeps one bit, 1; a
    // second makes that 513, sends 0x01 and keeps 2 in two bits.
    const auto put = [&](unsigned code) {
        held |= std::uint64_t{code} << count;
        count += 9;
        while (count >= 8) {
            data.push_back(static_cast<std::uint8_t>(held));
            held >>= 8;
            count -= 8;
        }
    };
    for (std::uint64_t i = 0; i < clears; ++i)
        put(256);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // A decoder adds a table entry for each code after the first since a clear. 254 pixels
        // fill 258 to 510, so the table never reaches the 512 at which codes widen to 10 bits.
        if (i % 254 == 0) put(256);
        put(pixels[i]);
    }
    put(257);
    // The bits left over go out as a last byte, padded with zeros.
    if (count > 0) data.push_back(static_cast<std::uint8_t>(held));
    // Image data goes in blocks of at most 255 bytes, each after its length: 600 bytes make 255,
    // 255 and 90. The zero length after the loop ends them.
    for (std::size_t i = 0; i < data.size(); i += 255) {
        const std::size_t n = std::min<std::size_t>(255, data.size() - i);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(i),
                   data.begin() + static_cast<std::ptrdiff_t>(i + n));
    }
    out.push_back(0);
    out.push_back(0x3B);
    return out;
}

}  // namespace testing_support
