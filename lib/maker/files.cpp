// What intro-make reads from files: PNG logos through libpng, and the inputs
// named by path. The rest of the library works on bytes in memory, so that a
// build without libpng or a file system (the browser's) can share it.
#include <png.h>

#include <cstring>
#include <memory>

#include "lib/iff/png_io.h"
#include "lib/io/output_file.h"
#include "lib/maker/maker.h"

namespace make {

namespace {

// The size is tested first because memcmp reads eight bytes; a shorter file is simply not a PNG
// and goes on to the IFF reader.
bool is_png(const Bytes& file) {
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return file.size() >= 8 && std::memcmp(file.data(), signature, 8) == 0;
}

// Reads in two stages: the header gives size and format, then the pixels are decoded either as
// palette indexes, kept unchanged, or as RGBA, to be reduced later. `out` is filled only on
// success.
std::string read_png(const std::string& name, const Bytes& file, Logo& out) {
    png_image image{};
    // libpng refuses an image whose version is not set before the read begins.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
        return name + ": not a PNG file the reader understands (" + image.message + ")";
    // Frees libpng's read state on the returns that never reach png_image_finish_read; after a
    // finished read the call does nothing.
    std::unique_ptr<png_image, decltype(&png_image_free)> guard(&image, png_image_free);
    // Checked from the header alone, so a picture of the wrong size costs no pixel buffer.
    if (image.width != iff::kWidth || image.height != iff::kHeight)
        return logo_size_refusal(name, image.width, image.height);

    if (image.format & PNG_FORMAT_FLAG_COLORMAP) {
        const iff::PngResult palette = iff::decode_png(file);
        if (!palette.ok) return name + ": " + palette.error;
        bool uses_panel = false;
        for (const std::uint8_t p : palette.picture.pixels)
            uses_panel |= p >= panel_first_entry && p < panel_first_entry + panel_entries;
        // A pixel in the panel's entries would change colour when the ramp is written over them,
        // so such a picture falls through to the RGBA path and gets new indexes.
        if (!uses_panel) {
            // The stored form, as intro-iff and intro-make extract write it.
            out.picture = palette.picture;
            // A palette that ends before the last panel entry can't supply a whole ramp: with the
            // panel at entries 56 to 63, it takes at least 64 entries.
            out.own_ramp = palette.palette_entries >= panel_first_entry + panel_entries;
            return {};
        }
    }

    // Set before the buffer is sized, as PNG_IMAGE_SIZE depends on the format: four bytes a pixel,
    // 256,000 for 320 x 200.
    image.format = PNG_FORMAT_RGBA;
    Bytes rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr))
        return name + ": the PNG is damaged or cut short (" + image.message + ")";
    logo_from_rgba(std::move(rgba), out);
    return {};
}

}  // namespace

std::string read_logo(const std::string& name, const Bytes& file, Logo& out) {
    if (!is_png(file)) return read_iff_logo(name, file, out);
    Logo logo;
    std::string error = read_png(name, file, logo);
    // On an error the caller's logo is left as it was.
    if (error.empty()) out = std::move(logo);
    return error;
}

// One reader shared by all callers, built on the first call. The logo function calls file_reader()
// again to reuse the file function; that happens only when it is run, after `reader` has been
// built.
const Reader& file_reader() {
    static const Reader reader{[](const std::string& path, Bytes& out) -> std::string {
                                   std::string error;
                                   if (!tool_io::read_input(path, out, error))
                                       return path + ": " + error;
                                   return {};
                               },
                               [](const std::string& path, Logo& out) -> std::string {
                                   Bytes file;
                                   if (std::string error = file_reader().file(path, file);
                                       !error.empty())
                                       return error;
                                   return read_logo(path, file, out);
                               }};
    return reader;
}

std::string make_stored(const Inputs& inputs, const Stored* base, Stored& out, std::uint32_t room) {
    return make_stored(inputs, base, out, room, file_reader());
}

}  // namespace make
