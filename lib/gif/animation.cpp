#include "lib/gif/animation.h"

#include <gif_lib.h>
#include <libimagequant.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#if defined(_OPENMP)
#include <omp.h>
#endif

namespace gif {

uint64_t centiseconds_at(long k, Period period) {
    const auto frames = static_cast<uint64_t>(k - 1);
    return (frames * period.num * 100 + period.den / 2) / period.den;
}

namespace {

GifFileType* file(void* gif) {
    return static_cast<GifFileType*>(gif);
}

int write_bytes(GifFileType* gif, const GifByteType* bytes, int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + length);
    return length;
}

constexpr uint32_t rgb_mask = 0x00FFFFFF;

// Colours to palette slots, for the few hundred colours a frame may have:
// open addressing in a table four times the largest palette.
class ColourSlots {
public:
    // The colour's slot, a new one if it has none yet; -1 when `limit` slots
    // are taken already.
    int slot(uint32_t colour, int limit) {
        colour &= rgb_mask;
        if (colour == last_colour_ && last_slot_ >= 0) return last_slot_;
        size_t at = (colour * 2654435761u) >> 22;  // 1024 entries
        while (keys_[at] != empty) {
            if (keys_[at] == colour) return remember(colour, values_[at]);
            at = (at + 1) & (size - 1);
        }
        if (static_cast<int>(colours.size()) >= limit) return -1;
        keys_[at] = colour;
        values_[at] = static_cast<int16_t>(colours.size());
        colours.push_back(colour);
        return remember(colour, values_[at]);
    }

    std::vector<uint32_t> colours;

private:
    int remember(uint32_t colour, int slot) {
        last_colour_ = colour;
        last_slot_ = slot;
        return slot;
    }
    static constexpr size_t size = 1024;
    static constexpr uint32_t empty = 0xFFFFFFFF;
    std::array<uint32_t, size> keys_ = [] {
        std::array<uint32_t, size> k{};
        k.fill(empty);
        return k;
    }();
    std::array<int16_t, size> values_{};
    uint32_t last_colour_ = empty;
    int last_slot_ = -1;
};

struct LiqFree {
    void operator()(liq_attr* p) const { liq_attr_destroy(p); }
    void operator()(liq_image* p) const { liq_image_destroy(p); }
    void operator()(liq_result* p) const { liq_result_destroy(p); }
};
template <class T>
using Liq = std::unique_ptr<T, LiqFree>;

}  // namespace

Animation::Animation(int width, int height, Period period)
    : width_(width), height_(height), period_(period) {}

Animation::~Animation() {
    if (gif_ != nullptr) EGifCloseFile(file(gif_), nullptr);
}

bool Animation::begin() {
    if (width_ < 1 || height_ < 1 || width_ > 65535 || height_ > 65535) {
        error_ = "a GIF is 1 to 65535 pixels wide and high";
        return false;
    }
    int code = 0;
    GifFileType* gif = EGifOpen(&out_, write_bytes, &code);
    if (gif == nullptr) {
        error_ = GifErrorString(code);
        return false;
    }
    gif_ = gif;
    EGifSetGifVersion(gif, true);
    // Played over and over, as a README or forum shows it.
    static const uint8_t loop[3] = {1, 0, 0};
    if (EGifPutScreenDesc(gif, width_, height_, 8, 0, nullptr) == GIF_ERROR ||
        EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_ERROR ||
        EGifPutExtensionBlock(gif, 3, loop) == GIF_ERROR ||
        EGifPutExtensionTrailer(gif) == GIF_ERROR) {
        error_ = GifErrorString(gif->Error);
        return false;
    }
    canvas_.assign(size_t(width_) * height_, 0);
    return true;
}

bool Animation::add(long k, const uint32_t* pixels) {
    if (!error_.empty()) return false;
    if (gif_ == nullptr && !begin()) return false;
    // Two frames wait for their delays: the last two are only known at the end.
    if (pending_.size() == 2) {
        const Pending& oldest = pending_.front();
        if (!put(oldest,
                 centiseconds_at(pending_.back().k, period_) - centiseconds_at(oldest.k, period_)))
            return false;
        spare_ = std::move(pending_.front());
        pending_.pop_front();
    }
    pending_.push_back(std::move(spare_));
    spare_ = Pending{};
    Pending& f = pending_.back();
    f.k = k;
    // The rectangle of what changed: the whole first frame, else the pixels
    // that differ from what the frames so far show.
    int left = width_, right = -1, top = height_, bottom = -1;
    const size_t w = size_t(width_);
    for (int y = 0; y < height_; ++y) {
        const uint32_t* row = pixels + y * w;
        const uint32_t* shown = canvas_.data() + y * w;
        int x0 = 0;
        if (!first_) {
            while (x0 < width_ && ((row[x0] ^ shown[x0]) & rgb_mask) == 0)
                ++x0;
            if (x0 == width_) continue;
        }
        int x1 = width_ - 1;
        if (!first_)
            while (((row[x1] ^ shown[x1]) & rgb_mask) == 0)
                --x1;
        left = std::min(left, x0);
        right = std::max(right, x1);
        top = std::min(top, y);
        bottom = y;
    }
    if (bottom < 0) left = right = top = bottom = 0;  // nothing changed: one pixel, kept
    f.x = left;
    f.y = top;
    f.w = right - left + 1;
    f.h = bottom - top + 1;
    f.pixels.resize(size_t(f.w) * f.h);

    // The pixels that changed in their own colours, the rest transparent,
    // when there is a slot left over for that; else every pixel in its
    // colour; else (more than 256) libimagequant's 256.
    auto fill = [&](bool keep_unchanged) {
        ColourSlots slots;
        const int limit = keep_unchanged ? 255 : 256;
        int transparent = -1;
        for (int y = 0; y < f.h; ++y) {
            const uint32_t* row = pixels + (f.y + y) * w + f.x;
            const uint32_t* shown = canvas_.data() + (f.y + y) * w + f.x;
            uint8_t* out = f.pixels.data() + size_t(y) * f.w;
            for (int x = 0; x < f.w; ++x) {
                if (keep_unchanged && !first_ && ((row[x] ^ shown[x]) & rgb_mask) == 0) {
                    if (transparent < 0) transparent = limit;  // past the colours
                    out[x] = static_cast<uint8_t>(transparent);
                    continue;
                }
                const int s = slots.slot(row[x], limit);
                if (s < 0) return false;
                out[x] = static_cast<uint8_t>(s);
            }
        }
        f.colours = std::move(slots.colours);
        f.transparent = -1;
        if (transparent >= 0) {
            // The transparent slot follows the colours, in as small a table as
            // holds them both.
            f.transparent = static_cast<int>(f.colours.size());
            for (uint8_t& p : f.pixels)
                if (p == limit) p = static_cast<uint8_t>(f.transparent);
            f.colours.push_back(0);
        }
        return true;
    };
    if (!fill(true) && !fill(false)) {
#if defined(_OPENMP)
        // One thread adds the colours up in one order, as in the browser.
        omp_set_num_threads(1);
#endif
        std::vector<uint8_t> rgba(size_t(f.w) * f.h * 4);
        for (int y = 0; y < f.h; ++y)
            for (int x = 0; x < f.w; ++x) {
                const uint32_t c = pixels[(f.y + y) * w + f.x + x];
                uint8_t* p = &rgba[(size_t(y) * f.w + x) * 4];
                p[0] = static_cast<uint8_t>(c >> 16);
                p[1] = static_cast<uint8_t>(c >> 8);
                p[2] = static_cast<uint8_t>(c);
                p[3] = 255;
            }
        Liq<liq_attr> attr(liq_attr_create());
        if (!attr) {
            error_ = "the quantizer could not start";
            return false;
        }
        Liq<liq_image> image(liq_image_create_rgba(attr.get(), rgba.data(), f.w, f.h, 0));
        liq_result* raw = nullptr;
        if (!image || liq_image_quantize(image.get(), attr.get(), &raw) != LIQ_OK) {
            error_ = "the quantizer could not reduce a frame's colours";
            return false;
        }
        Liq<liq_result> result(raw);
        liq_set_dithering_level(result.get(), 0);
        if (liq_write_remapped_image(result.get(), image.get(), f.pixels.data(), f.pixels.size()) !=
            LIQ_OK) {
            error_ = "the quantizer could not reduce a frame's colours";
            return false;
        }
        const liq_palette* palette = liq_get_palette(result.get());
        f.colours.clear();
        for (unsigned i = 0; i < palette->count; ++i) {
            const liq_color& c = palette->entries[i];
            f.colours.push_back(uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b);
        }
        f.transparent = -1;
    }
    // What a decoder shows from now on.
    for (int y = 0; y < f.h; ++y)
        for (int x = 0; x < f.w; ++x) {
            const uint8_t p = f.pixels[size_t(y) * f.w + x];
            if (p != f.transparent) canvas_[(f.y + y) * w + f.x + x] = f.colours[p];
        }
    first_ = false;
    return true;
}

bool Animation::put(const Pending& f, uint64_t delay) {
    GifFileType* gif = file(gif_);
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSE_DO_NOT;  // each frame draws over the one before
    gcb.UserInputFlag = false;
    gcb.DelayTime = static_cast<int>(std::min<uint64_t>(delay, 65535));
    gcb.TransparentColor = f.transparent >= 0 ? f.transparent : NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&gcb, extension);
    // A colour table of a power of two entries, at least two.
    int entries = 2;
    while (entries < static_cast<int>(f.colours.size()))
        entries *= 2;
    std::vector<GifColorType> table(size_t(entries), GifColorType{0, 0, 0});
    for (size_t i = 0; i < f.colours.size(); ++i)
        table[i] = {static_cast<GifByteType>(f.colours[i] >> 16),
                    static_cast<GifByteType>(f.colours[i] >> 8),
                    static_cast<GifByteType>(f.colours[i])};
    ColorMapObject* map = GifMakeMapObject(entries, table.data());
    if (map == nullptr) {
        error_ = "out of memory";
        return false;
    }
    bool ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) !=
                  GIF_ERROR &&
              EGifPutImageDesc(gif, f.x, f.y, f.w, f.h, false, map) != GIF_ERROR;
    GifFreeMapObject(map);
    for (int y = 0; ok && y < f.h; ++y)
        ok = EGifPutLine(gif, const_cast<GifPixelType*>(f.pixels.data() + size_t(y) * f.w), f.w) !=
             GIF_ERROR;
    if (!ok) error_ = GifErrorString(gif->Error);
    return ok;
}

std::vector<uint8_t> Animation::finish(long frames) {
    if (error_.empty() && !pending_.empty()) {
        // The last frame may be one recorded frame long, under the 2/100 s a
        // browser keeps: it then starts as much earlier, so that the delays
        // still add up to the whole.
        const uint64_t end = centiseconds_at(std::max(frames, pending_.back().k) + 1, period_);
        const uint64_t last =
            std::max<uint64_t>(2, end - centiseconds_at(pending_.back().k, period_));
        bool ok = true;
        if (pending_.size() == 2) {
            const uint64_t start = centiseconds_at(pending_.front().k, period_);
            ok = put(pending_.front(), end - last > start ? end - last - start : 2);
        }
        if (ok) put(pending_.back(), last);
        pending_.clear();
    }
    if (gif_ == nullptr) return {};
    int code = 0;
    const bool closed = EGifCloseFile(file(gif_), &code) == GIF_OK;
    gif_ = nullptr;
    if (!error_.empty()) return {};
    if (!closed) {
        error_ = GifErrorString(code);
        return {};
    }
    return std::move(out_);
}

}  // namespace gif
