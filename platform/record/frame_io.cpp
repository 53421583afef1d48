#include "platform/record/frame_io.h"

#include <png.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace frame_io {

void to_rgb24(const host::Frame& frame, uint8_t* out) {
    const int pixels = host::Frame::width * host::Frame::height;
    for (int i = 0; i < pixels; ++i) {
        out[3 * i + 0] = frame.rgba[4 * i + 0];
        out[3 * i + 1] = frame.rgba[4 * i + 1];
        out[3 * i + 2] = frame.rgba[4 * i + 2];
    }
}

std::string hash(const host::Frame& frame) {
    std::vector<uint8_t> rgb(rgb24_size);
    to_rgb24(frame, rgb.data());
    return hash_rgb24(rgb.data());
}

std::string hash_rgb24(const uint8_t* rgb) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < rgb24_size; ++i) {
        h ^= rgb[i];
        h *= 0x100000001b3ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

namespace {

struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriter() {
        if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    }
};

extern "C" void append_bytes(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

extern "C" void no_flush(png_structp) {}

// Closes the file on every path out; the result of an explicit close is kept.
struct File {
    FILE* f = nullptr;
    ~File() {
        if (f != nullptr) std::fclose(f);
    }
};

}  // namespace

std::string encode_png(const uint8_t* rgb, std::vector<uint8_t>& png) {
    png.clear();
    PngWriter w;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (w.png == nullptr) return "out of memory";
    w.info = png_create_info_struct(w.png);
    if (w.info == nullptr) return "out of memory";
    std::vector<png_bytep> rows(host::Frame::height);
    for (int y = 0; y < host::Frame::height; ++y)
        rows[y] = const_cast<png_bytep>(rgb + y * host::Frame::width * 3);
    if (setjmp(png_jmpbuf(w.png))) return "cannot encode the frame";
    png_set_write_fn(w.png, &png, append_bytes, no_flush);
    png_set_compression_level(w.png, 3);
    png_set_IHDR(w.png, w.info, host::Frame::width, host::Frame::height, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w.png, w.info);
    png_write_image(w.png, rows.data());
    png_write_end(w.png, nullptr);
    return {};
}

std::string write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::string tmp = path + ".part";
    std::string error;
    {
        File file;
        file.f = std::fopen(tmp.c_str(), "wb");
        if (file.f == nullptr) return std::strerror(errno);
        // Unbuffered: the first write that fails reports its own errno.
        std::setvbuf(file.f, nullptr, _IONBF, 0);
        if (std::fwrite(bytes.data(), 1, bytes.size(), file.f) != bytes.size()) {
            error = std::strerror(errno);
        } else {
            const int closed = std::fclose(file.f);
            file.f = nullptr;
            if (closed != 0) error = std::strerror(errno);
        }
    }
    std::error_code ec;
    if (error.empty()) {
        std::filesystem::rename(tmp, path, ec);
        if (ec) error = ec.message();
    }
    if (!error.empty()) std::filesystem::remove(tmp, ec);
    return error;
}

}  // namespace frame_io
