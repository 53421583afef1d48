#include "lib/gif/read.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace gif {

namespace {

struct Source {
    ByteView file;
    std::size_t at = 0;
};

int read_bytes(GifFileType* gif, GifByteType* out, int wanted) {
    auto* source = static_cast<Source*>(gif->UserData);
    const std::size_t left = source->file.size() - source->at;
    const std::size_t n =
        static_cast<std::size_t>(wanted) < left ? static_cast<std::size_t>(wanted) : left;
    std::memcpy(out, source->file.data() + source->at, n);
    source->at += n;
    return static_cast<int>(n);
}

struct Close {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using Gif = std::unique_ptr<GifFileType, Close>;

std::string reason(int error) {
    const char* text = GifErrorString(error);
    return text != nullptr ? text : "giflib error " + std::to_string(error);
}

std::string open(Source& source, Gif& out) {
    int error = 0;
    GifFileType* gif = DGifOpen(&source, read_bytes, &error);
    if (gif == nullptr) return reason(error);
    out.reset(gif);
    return {};
}

// The transparent index of a Graphic Control Extension, or -1.
int transparent_of(const GifByteType* block) {
    GraphicsControlBlock control{};
    if (block == nullptr || block[0] != 4 || DGifExtensionToGCB(4, block + 1, &control) != GIF_OK)
        return -1;
    return control.TransparentColor;
}

// giflib's LZW decoder empties its table of 4,096 entries at every clear
// code, 0.36 us each: a frame of millions of clear codes in a row (14.7 MB
// of them take 4.75 s) costs seconds before a pixel comes. A clear code
// right after another changes nothing (each leaves the decoder as the first
// did), so the frame's data is handed to giflib with each such run cut to
// its first, and a frame of more clear codes than any encoder writes is
// refused. The codes are read as giflib reads them, LSB first, each at the
// width giflib's count of codes gives it.
constexpr std::uint64_t max_clear_codes = 1u << 20;

struct Bits {
    Bytes out;
    std::uint64_t held = 0;
    int count = 0;
    void put(unsigned code, int width) {
        held |= std::uint64_t{code} << count;
        count += width;
        while (count >= 8) {
            out.push_back(static_cast<std::uint8_t>(held));
            held >>= 8;
            count -= 8;
        }
    }
};

// The frame's image data from `at` (its first sub-block; the code size is
// the byte before) with runs of clear codes cut short, into `out` as
// sub-blocks followed by the rest of the file; false when nothing is cut
// (`out` then untouched). Returns an empty string, or the refusal.
std::string without_clear_runs(ByteView file, std::size_t at, Bytes& out, bool& cut) {
    cut = false;
    if (at == 0 || at > file.size() || file[at - 1] > 8) return {};  // giflib refuses those
    const int code_size = file[at - 1];
    Bytes data;
    std::size_t pos = at;
    bool ended = false;  // the sub-blocks' terminator read
    while (pos < file.size()) {
        const std::size_t length = file[pos];
        if (length == 0) {
            ++pos;
            ended = true;
            break;
        }
        const std::size_t take = std::min(length, file.size() - pos - 1);
        data.insert(data.end(), file.begin() + static_cast<std::ptrdiff_t>(pos + 1),
                    file.begin() + static_cast<std::ptrdiff_t>(pos + 1 + take));
        pos += 1 + take;
        if (take < length) break;  // giflib finds the file cut short as it reads
    }
    const unsigned clear = 1u << code_size, eof = clear + 1;
    unsigned running_code = eof + 1, max_code = 1u << (code_size + 1);
    int width = code_size + 1;
    std::uint64_t clears = 0;
    bool after_clear = false;
    Bits bits;
    std::uint64_t held = 0;
    int count = 0;
    std::size_t next = 0;
    bool stopped = false;
    while (!stopped) {
        while (count < width && next < data.size()) {
            held |= std::uint64_t{data[next++]} << count;
            count += 8;
        }
        if (count < width) break;
        const auto code = static_cast<unsigned>(held & ((1u << width) - 1));
        held >>= width;
        count -= width;
        const int read_at = width;
        if (running_code < 4097 && ++running_code > max_code && width < 12) {
            max_code <<= 1;
            ++width;
        }
        if (code == clear) {
            running_code = eof + 1;
            width = code_size + 1;
            max_code = 1u << width;
            if (after_clear) {
                cut = true;
                continue;
            }
            after_clear = true;
            if (++clears > max_clear_codes)
                return "more than " + std::to_string(max_clear_codes) +
                       " clear codes in its first frame";
        } else {
            after_clear = false;
            stopped = code == eof;
        }
        bits.put(code, read_at);
    }
    if (!cut) return {};
    // The bits after the last code read, as they were.
    while (count > 0) {
        const int n = count < 8 ? count : 8;
        bits.put(static_cast<unsigned>(held & ((1u << n) - 1)), n);
        held >>= n;
        count -= n;
    }
    if (bits.count > 0) bits.put(0, 8 - bits.count);
    bits.out.insert(bits.out.end(), data.begin() + static_cast<std::ptrdiff_t>(next), data.end());
    out.clear();
    for (std::size_t i = 0; i < bits.out.size(); i += 255) {
        const std::size_t n = std::min<std::size_t>(255, bits.out.size() - i);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), bits.out.begin() + static_cast<std::ptrdiff_t>(i),
                   bits.out.begin() + static_cast<std::ptrdiff_t>(i + n));
    }
    if (ended) out.push_back(0);
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(pos), file.end());
    return {};
}

}  // namespace

std::string read_gif_size(ByteView file, std::uint32_t& width, std::uint32_t& height) {
    // The logical screen descriptor, right after the signature.
    if (file.size() < 10) return "it ends inside its header";
    width = file[6] | static_cast<std::uint32_t>(file[7]) << 8;
    height = file[8] | static_cast<std::uint32_t>(file[9]) << 8;
    return {};
}

std::string decode_shown_gif(ByteView file, ShownGif& out) {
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
        if (code == GRAPHICS_EXT_FUNC_CODE) transparent = transparent_of(block);
        while (block != nullptr)
            if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return reason(gif->Error);
    }
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return reason(gif->Error);
    // giflib has read the frame's code size: the image data follows.
    Bytes data;
    bool cut = false;
    if (std::string e = without_clear_runs(source.file, source.at, data, cut); !e.empty()) return e;
    if (cut) source = Source{data};
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
    if (map == nullptr || map->ColorCount <= 0 || map->ColorCount > 256)
        return "it has no colour map";
    if (frame.Width <= 0 || frame.Height <= 0) return "its first frame is empty";
    if (frame.Left < 0 || frame.Top < 0 || frame.Left + frame.Width > gif->SWidth ||
        frame.Top + frame.Height > gif->SHeight)
        return "its first frame reaches past its screen";

    // The frame's rows, in the order the file holds them (interlaced: every
    // eighth from 0, from 4, every fourth from 2, every second from 1).
    const auto width = static_cast<std::size_t>(frame.Width);
    Bytes rows(width * static_cast<std::size_t>(frame.Height));
    std::vector<int> order;
    order.reserve(static_cast<std::size_t>(frame.Height));
    if (frame.Interlace) {
        static const int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = starts[pass]; y < frame.Height; y += steps[pass])
                order.push_back(y);
    } else {
        for (int y = 0; y < frame.Height; ++y)
            order.push_back(y);
    }
    for (const int y : order)
        if (DGifGetLine(gif.get(), rows.data() + static_cast<std::size_t>(y) * width,
                        frame.Width) == GIF_ERROR)
            return reason(gif->Error);

    ShownGif shown;
    shown.width = static_cast<std::uint32_t>(gif->SWidth);
    shown.height = static_cast<std::uint32_t>(gif->SHeight);
    const int entries = map->ColorCount;
    iff::Picture& picture = shown.picture;
    for (int i = 0; i < entries; ++i) {
        const GifColorType& c = map->Colors[i];
        picture.cmap[3u * i] = c.Red;
        picture.cmap[3u * i + 1] = c.Green;
        picture.cmap[3u * i + 2] = c.Blue;
    }
    shown.alpha.fill(255);
    if (transparent >= 0 && transparent < entries)
        shown.alpha[static_cast<unsigned>(transparent)] = 0;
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
        for (std::size_t y = 0; y < static_cast<std::size_t>(frame.Height); ++y)
            for (std::size_t x = 0; x < width; ++x) {
                const std::uint8_t p = rows[y * width + x];
                const std::size_t at = ((static_cast<std::size_t>(frame.Top) + y) * shown.width +
                                        static_cast<std::size_t>(frame.Left) + x) *
                                       4;
                for (std::size_t c = 0; c < 3; ++c)
                    shown.rgba[at + c] = picture.cmap[3u * p + c];
                shown.rgba[at + 3] = shown.alpha[p];
            }
        picture = iff::Picture{};
    }
    out = std::move(shown);
    return {};
}

}  // namespace gif
