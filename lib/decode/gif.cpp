// GIF through giflib: the logical screen's size, and its first frame.
#include <gif_lib.h>

#include <cstring>
#include <memory>

#include "lib/decode/decode.h"

namespace decode {

namespace {

// The read position giflib's callback keeps between calls. giflib holds only a pointer to it, so
// it must outlive the GifFileType.
struct Source {
    ByteView file;
    std::size_t at = 0;
};

// Called by giflib whenever it wants more of the file. `at` never passes the end, so `left` can't
// wrap; near the end the count comes back short, which giflib takes as a read error. With 10
// bytes, `at` 8 and 5 wanted, it copies 2.
int read_bytes(GifFileType* gif, GifByteType* out, int wanted) {
    auto* source = static_cast<Source*>(gif->UserData);
    const std::size_t left = source->file.size() - source->at;
    const std::size_t n =
        static_cast<std::size_t>(wanted) < left ? static_cast<std::size_t>(wanted) : left;
    std::memcpy(out, source->file.data() + source->at, n);
    source->at += n;
    return static_cast<int>(n);
}

// Closes the handle on every return path of read_gif. The close error is dropped, since the
// picture or the reason is settled by then.
struct Close {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using Gif = std::unique_ptr<GifFileType, Close>;

// GifErrorString returns null for a code it doesn't know, and a std::string can't be made from
// null.
std::string reason(int error) {
    const char* text = GifErrorString(error);
    return text != nullptr ? text : "giflib error " + std::to_string(error);
}

// DGifOpen already reads the signature and screen descriptor through read_bytes, so `source` must
// be filled in before the call. On failure there is no handle to ask, hence the separate error
// code.
std::string open(Source& source, Gif& out) {
    int error = 0;
    GifFileType* gif = DGifOpen(&source, read_bytes, &error);
    if (gif == nullptr) return reason(error);
    out.reset(gif);
    return {};
}

// The transparent index of a Graphic Control Extension, or -1.
int transparent_of(const GifByteType* block) {
    // The block's first byte is its length, 4 for this extension, and giflib wants the data after
    // it. TransparentColor is itself -1 when the transparency flag is off.
    GraphicsControlBlock control{};
    if (block == nullptr || block[0] != 4 || DGifExtensionToGCB(4, block + 1, &control) != GIF_OK)
        return -1;
    return control.TransparentColor;
}

}  // namespace

std::string gif_size(ByteView file, std::uint32_t& width, std::uint32_t& height) {
    // The logical screen descriptor, right after the signature.
    if (file.size() < 10) return "it ends inside its header";
    // Both sizes are little-endian: bytes 0x40 0x01 give 64 + 256 = 320.
    width = file[6] | static_cast<std::uint32_t>(file[7]) << 8;
    height = file[8] | static_cast<std::uint32_t>(file[9]) << 8;
    return {};
}

std::string read_gif(ByteView file, Shown& out) {
    // Declared before `gif` so that it is destroyed after it.
    Source source{file};
    Gif gif;
    if (std::string e = open(source, gif); !e.empty()) return e;
    // The extensions up to the first frame: the last Graphic Control
    // Extension before it says which entry is transparent.
    int transparent = -1;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return reason(gif->Error);
        if (type == IMAGE_DESC_RECORD_TYPE) break;
        if (type == TERMINATE_RECORD_TYPE) return "it holds no picture";
        if (type != EXTENSION_RECORD_TYPE) return "an unknown record";
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return reason(gif->Error);
        // Read now, because the loop below moves `block` on. A later control extension replaces
        // the value, even with -1.
        if (code == GRAPHICS_EXT_FUNC_CODE) transparent = transparent_of(block);
        // The remaining sub-blocks must be read up to the null that ends them before the next
        // record can be asked for.
        while (block != nullptr)
            if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return reason(gif->Error);
    }
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return reason(gif->Error);
    const GifImageDesc& frame = gif->Image;
    // The frame's own colour map wins over the screen's.
    const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
    if (map == nullptr || map->ColorCount <= 0 || map->ColorCount > 256)
        return "it has no colour map";
    if (frame.Width <= 0 || frame.Height <= 0) return "its first frame is empty";
    // The copy onto the screen below works out positions from Left and Top without checking them
    // again, so a frame past the edge must stop here.
    if (frame.Left < 0 || frame.Top < 0 || frame.Left + frame.Width > gif->SWidth ||
        frame.Top + frame.Height > gif->SHeight)
        return "its first frame reaches past its screen";

    // The frame's rows, in the order the file holds them (interlaced: every
    // eighth from 0, from 4, every fourth from 2, every second from 1).
    const auto width = static_cast<std::size_t>(frame.Width);
    Bytes rows(width * static_cast<std::size_t>(frame.Height));
    std::vector<int> order;
    order.reserve(static_cast<std::size_t>(frame.Height));
    // For 10 rows the order is 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
    if (frame.Interlace) {
        static const int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = starts[pass]; y < frame.Height; y += steps[pass])
                order.push_back(y);
    } else {
        for (int y = 0; y < frame.Height; ++y)
            order.push_back(y);
    }
    // DGifGetLine decodes the next row in the stream, so the calls must follow the file's order; y
    // only chooses where the row lands.
    for (const int y : order)
        if (DGifGetLine(gif.get(), rows.data() + static_cast<std::size_t>(y) * width,
                        frame.Width) == GIF_ERROR)
            return reason(gif->Error);

    Shown shown;
    // The picture is the size of the screen, not of the frame, to agree with gif_size.
    shown.width = static_cast<std::uint32_t>(gif->SWidth);
    shown.height = static_cast<std::uint32_t>(gif->SHeight);
    const int entries = map->ColorCount;
    iff::Picture& picture = shown.picture;
    for (int i = 0; i < entries; ++i) {
        const GifColorType& c = map->Colors[i];
        // With no transparent entry the value is -1, which no i equals. Alpha 0 turns the entry
        // black, so the pixels need no test of their own.
        const unsigned alpha = i == transparent ? 0 : 255;
        picture.cmap[3u * i] = over_black(c.Red, alpha);
        picture.cmap[3u * i + 1] = over_black(c.Green, alpha);
        picture.cmap[3u * i + 2] = over_black(c.Blue, alpha);
    }
    // Indexes can be kept only if each screen pixel has one, as pixels outside the frame have no
    // index.
    const bool covers = frame.Left == 0 && frame.Top == 0 &&
                        static_cast<std::uint32_t>(frame.Width) == shown.width &&
                        static_cast<std::uint32_t>(frame.Height) == shown.height;
    if (covers) {
        // Past the colour map an index shows black, as the map's zeros do.
        shown.indexed = true;
        shown.entries = entries;
        picture.width = frame.Width;
        picture.height = frame.Height;
        picture.pixels = std::move(rows);
    } else {
        // Around the frame nothing shows.
        shown.rgba.assign(static_cast<std::size_t>(shown.width) * shown.height * 4, 0);
        for (std::size_t i = 3; i < shown.rgba.size(); i += 4)
            shown.rgba[i] = 255;
        for (std::size_t y = 0; y < static_cast<std::size_t>(frame.Height); ++y)
            for (std::size_t x = 0; x < width; ++x) {
                const std::uint8_t p = rows[y * width + x];
                // On a screen 320 wide, a frame at Left 10, Top 2 puts its first pixel at (2 * 320
                // + 10) * 4 = 2600.
                const std::size_t at = ((static_cast<std::size_t>(frame.Top) + y) * shown.width +
                                        static_cast<std::size_t>(frame.Left) + x) *
                                       4;
                for (std::size_t c = 0; c < 3; ++c)
                    shown.rgba[at + c] = picture.cmap[3u * p + c];
            }
        // The colour map served only for the lookups above; an RGB result carries no indexed
        // picture.
        picture = iff::Picture{};
    }
    out = std::move(shown);
    return {};
}

}  // namespace decode
