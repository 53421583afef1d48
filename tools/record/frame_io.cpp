/*
 * Turns a host frame into packed RGB bytes, a 16-digit text hash or a PNG file. The hash and the
 * PNG both start from the same RGB conversion, so the fourth byte of a pixel affects neither. PNG
 * errors travel back as text, and an empty string means success.
 */
#include "tools/record/frame_io.h"

#include <png.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace frame_io {

void to_rgb24(const host::Frame& frame, uint8_t* out) {
    const int pixels = host::Frame::width * host::Frame::height;
    // Pixel 1, for example, moves from bytes 4 to 6 into bytes 3 to 5; out must hold three bytes
    // per pixel.
    for (int i = 0; i < pixels; ++i) {
        out[3 * i + 0] = frame.rgba[4 * i + 0];
        out[3 * i + 1] = frame.rgba[4 * i + 1];
        out[3 * i + 2] = frame.rgba[4 * i + 2];
    }
}

std::string hash(const host::Frame& frame) {
    std::vector<uint8_t> rgb(rgb24_size);
    to_rgb24(frame, rgb.data());
    // 64-bit FNV-1a: xor comes before multiply, and changing the order or constants changes every
    // hash.
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : rgb) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

namespace {

struct PngWriter {
    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriter() {
        // Runs on every return path, so early exits need no cleanup of their own.
        if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
        if (file != nullptr) std::fclose(file);
    }
};

std::string write_png_file(const std::string& path, const host::Frame& frame) {
    PngWriter w;
    w.file = std::fopen(path.c_str(), "wb");
    if (w.file == nullptr) return std::strerror(errno);
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (w.png == nullptr) return "out of memory";
    w.info = png_create_info_struct(w.png);
    if (w.info == nullptr) return "out of memory";
    std::vector<uint8_t> rgb(rgb24_size);
    to_rgb24(frame, rgb.data());
    std::vector<png_bytep> rows(host::Frame::height);
    for (int y = 0; y < host::Frame::height; ++y)
        rows[y] = rgb.data() + y * host::Frame::width * 3;
    // libpng reports errors by jumping back here. The vectors are built above this point so that
    // the jump skips no destructor.
    if (setjmp(png_jmpbuf(w.png))) return "cannot encode the frame";
    png_init_io(w.png, w.file);
    png_set_compression_level(w.png, 3);
    png_set_IHDR(w.png, w.info, host::Frame::width, host::Frame::height, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w.png, w.info);
    png_write_image(w.png, rows.data());
    png_write_end(w.png, nullptr);
    // Buffered data may fail to reach the disk only now, or at the close below.
    if (std::fflush(w.file) != 0 || std::ferror(w.file)) return std::strerror(errno);
    const int closed = std::fclose(w.file);
    // Cleared even when the close failed, or the destructor would close it twice.
    w.file = nullptr;
    if (closed != 0) return std::strerror(errno);
    return {};
}

}  // namespace

std::string write_png(const std::string& path, const host::Frame& frame) {
    // An existing file at path stays intact until the new one is complete.
    const std::string tmp = path + ".part";
    std::string error = write_png_file(tmp, frame);
    std::error_code ec;
    if (error.empty()) {
        std::filesystem::rename(tmp, path, ec);
        if (ec) error = ec.message();
    }
    if (!error.empty()) std::filesystem::remove(tmp, ec);
    return error;
}

}  // namespace frame_io
