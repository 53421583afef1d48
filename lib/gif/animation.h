// An animated GIF of the intro's frames, made in memory: no files, so that
// intro-record and the maker's WebAssembly module write the same bytes from
// the same frames.
//
//   gif::Animation a(width, height, {dots_per_frame, dot_clock_hz});
//   for each recorded frame k = 1, 2, ... N:
//       if (a.wants(k)) a.add(k, pixels);        // width x height 0xFFRRGGBB
//   std::vector<uint8_t> bytes = a.finish(N);    // or a.error()
//
// A GIF's delays are hundredths of a second, and browsers slow any delay
// under 2/100 s, so it shows every second frame (1, 3, 5, ...: the typewriter
// acts every second frame, so each of them shows a new character), each for
// the time up to the next one it shows, rounded so that the delays add up to
// the recording's true length (a last frame shorter than 2/100 s starts that
// much earlier). Each frame has a palette of its own, its
// colours as they are (at the native size and at sizes the whole-number step
// fills exactly, the DAC's): no dithering, and decoded it is the frame. A
// frame with more than 256 colours (the smoothing step's blends, at some
// sizes) is reduced to 256 by libimagequant without dithering: the one case
// in which the GIF is not the frame. Only what changed since the frame before
// is stored, the pixels that did not change inside it transparent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace gif {

// How long one recorded frame is shown: num / den seconds.
struct Period {
    uint64_t num, den;
};

// The start of recorded frame k (1-based, frame 1 at 0) in hundredths of a
// second, rounded to the nearest.
uint64_t centiseconds_at(long k, Period period);

class Animation {
public:
    // Sizes from 1 to 65535.
    Animation(int width, int height, Period period);
    ~Animation();
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;

    // Whether frame k goes into the picture: the odd ones. The others need
    // not be made at this size at all.
    static bool wants(long k) { return k % 2 == 1; }

    // Frame k, one the picture wants, after the one added before it:
    // width * height pixels 0xFFRRGGBB row after row (alpha ignored). False,
    // with error() saying why, when the encoder failed.
    bool add(long k, const uint32_t* pixels);

    // The finished GIF, the last frame shown until the end of recorded frame
    // `frames`; empty when something failed (see error()) or no frame came.
    std::vector<uint8_t> finish(long frames);

    const std::string& error() const { return error_; }

private:
    struct Pending;
    bool begin();
    bool put(const Pending& frame, uint64_t delay);

    int width_, height_;
    Period period_;
    std::string error_;
    std::vector<uint8_t> out_;
    void* gif_ = nullptr;  // giflib's GifFileType
    // What a decoder shows after the frames written so far.
    std::vector<uint32_t> canvas_;
    bool first_ = true;
    struct Pending {
        long k = 0;
        int x = 0, y = 0, w = 0, h = 0;
        std::vector<uint8_t> pixels;  // w * h palette indexes
        std::vector<uint32_t> colours;
        int transparent = -1;
    };
    std::deque<Pending> pending_;  // added, not yet written
    Pending spare_;                // buffers to use again
};

}  // namespace gif
