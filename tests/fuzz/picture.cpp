// libFuzzer target: the logo's picture readers (lib/decode and
// maker::read_logo: PNG through libpng, GIF through giflib, JPEG through
// libjpeg-turbo) on hostile bytes, one build a format for its seeds and
// dictionary (run.sh's logo_png, logo_gif, logo_jpeg), the same code in
// each. Besides not crashing, a refusal must be one line naming the file,
// and what is read must be a picture of the size its header gives, shown
// opaque, and one of another size scales to the intro's in every fit.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "lib/decode/decode.h"
#include "lib/maker/logo.h"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

void require_one_line(const std::string& why) {
    require(!why.empty() && why.find('\n') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const decode::Bytes file(data, data + size);
    // As intro-make and the page read a logo.
    maker::Logo logo;
    const std::string error = maker::read_logo("logo", file, logo);
    if (!error.empty()) {
        require_one_line(error);
        require(error.rfind("logo: ", 0) == 0);
    } else if (logo.unscaled) {
        // Of another size: opaque, then scaled to the intro's as make_stored does.
        const decode::Bytes& rgba = logo.unscaled->rgba;
        require(rgba.size() == std::size_t{logo.unscaled->width} * logo.unscaled->height * 4);
        for (std::size_t i = 3; i < rgba.size(); i += 4)
            require(rgba[i] == 255);
        for (const maker::FitMode mode :
             {maker::FitMode::cover, maker::FitMode::pad, maker::FitMode::stretch}) {
            maker::Logo scaled = logo;
            std::string done;
            maker::scaled_logo(scaled, {mode, 50}, done);
            require(!done.empty() && scaled.ordinary &&
                    scaled.ordinary->rgba().size() == iff::kPixels * 4);
        }
    } else if (!logo.iff) {
        if (!logo.ordinary) {
            require(logo.picture.width == iff::kWidth && logo.picture.height == iff::kHeight);
            require(logo.picture.pixels.size() == iff::kPixels);
            for (const std::uint8_t p : logo.picture.pixels)
                require(p < iff::panel_first_entry ||
                        p >= iff::panel_first_entry + iff::panel_entries);
        } else {
            const decode::Bytes& rgba = logo.ordinary->rgba();
            require(rgba.size() == iff::kPixels * 4);
            for (std::size_t i = 3; i < rgba.size(); i += 4)
                require(rgba[i] == 255);
        }
    }
    // The decoders at any small size, where the seeds are.
    const decode::Format format = decode::format_of(file);
    std::uint32_t width = 0, height = 0;
    const std::string sized = decode::read_size(file, format, width, height);
    if (!sized.empty()) {
        require_one_line(sized);
        return 0;
    }
    if (std::uint64_t{width} * height > 256 * 256) return 0;
    decode::Shown shown;
    const std::string read = decode::read_picture(file, format, shown);
    if (!read.empty()) {
        require_one_line(read);
        return 0;
    }
    require(shown.width == width && shown.height == height);
    const std::size_t pixels = std::size_t{width} * height;
    if (shown.indexed) {
        require(shown.entries >= 1 && shown.entries <= 256);
        require(shown.picture.pixels.size() == pixels);
    } else {
        require(shown.rgba.size() == pixels * 4);
        for (std::size_t i = 3; i < shown.rgba.size(); i += 4)
            require(shown.rgba[i] == 255);
    }
    return 0;
}
