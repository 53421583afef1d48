// An animated GIF of the intro's frames, written as they come to a Sink (a
// file, or memory), so that intro-record and the maker's WebAssembly module
// write the same bytes from the same frames and the memory it takes does not
// grow with the length.
//
//   gif::MemorySink out;                          // or a Sink of your own
//   gif::Animation a(width, height, {dots_per_frame, dot_clock_hz}, out);
//   for each recorded frame k = 1, 2, ... N:
//       if (a.wants(k)) a.add(k, pixels);        // width x height 0xFFRRGGBB
//   a.finish(N);                                 // false: see error()
//
// A GIF's delays are hundredths of a second, and browsers slow any delay
// under 2/100 s, so it shows every second frame (1, 3, 5, ...: the typewriter
// acts every second frame, so each of them shows a new character), each for
// the time up to the next one it shows, rounded so that the delays add up to
// the recording's true length (a last frame shorter than 2/100 s starts that
// much earlier).
//
// Each frame's colours are as they are (at the native size and at sizes the
// whole-number step fills exactly, the DAC's): no dithering, and decoded it
// is the frame. A frame with more than 256 colours (the smoothing step's
// blends, at some sizes) is reduced to 256 by libimagequant without
// dithering: the one case in which the GIF is not the frame.
//
// What makes it small: only the rectangle that changed since the frame before
// is stored; a pixel in it that did not change may be stored either as the
// transparent index or as its colour, and each LZW string is the longest the
// dictionary holds through either; each frame takes the global colour table
// (filled as frames need colours, and written in place at the end) or a
// table of its own, and the table full, the LZW dictionary is cleared at
// once or kept, whichever of these is smallest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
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

// Where the GIF's bytes go: in order as they are made, and at the end the
// global colour table once more, in its place near the start.
class Sink {
public:
    virtual ~Sink() = default;
    // Empty, or why the bytes could not be written.
    virtual std::string write(const uint8_t* bytes, size_t size) = 0;
    // `size` bytes at `at` from the start, all written before, anew.
    virtual std::string rewrite(size_t at, const uint8_t* bytes, size_t size) = 0;
};

class MemorySink : public Sink {
public:
    std::string write(const uint8_t* bytes, size_t size) override;
    std::string rewrite(size_t at, const uint8_t* bytes, size_t size) override;
    std::vector<uint8_t> bytes;
};

// The colours a recording's frames change to, counted over its first frames
// (run once before the frames are encoded: the intro is the same every time),
// so that the global colour table has the most used first. A frame whose
// colours all sit in the table's lower half then needs a bit less a code.
//
//   gif::Census c(width, height);
//   for k = 1 .. min(N, gif::Census::frames): if (Animation::wants(k)) c.add(pixels);
//   gif::Animation a(width, height, period, sink, c.colours());
class Census {
public:
    // The recorded frames it looks at, at most: the four pages once.
    static constexpr long frames = 2637;

    Census(int width, int height);
    ~Census();
    Census(const Census&) = delete;
    Census& operator=(const Census&) = delete;

    // The next frame the picture wants: width * height pixels 0xFFRRGGBB.
    void add(const uint32_t* pixels);
    // At most 256 colours (0xRRGGBB), the one changed in the most frames first.
    std::vector<uint32_t> colours() const;

private:
    struct Counts;
    int width_, height_;
    std::vector<uint32_t> previous_;
    std::unique_ptr<Counts> counts_;
};

class Animation {
public:
    // Sizes from 1 to 65535. The global colour table starts with `global`
    // (at most 256 colours, 0xRRGGBB, in this order); frames add what they
    // need to it while it has room.
    Animation(int width, int height, Period period, Sink& sink, std::vector<uint32_t> global = {});
    ~Animation();
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;

    // How many threads encode a frame's candidate encodings: 0 (the
    // default), as many as the machine has, up to 8; 1 in a build without
    // threads. The bytes are the same whatever the number. Call before the
    // first add().
    void set_threads(int threads) { threads_ = threads; }

    // Whether frame k goes into the picture: the odd ones. The others need
    // not be made at this size at all.
    static bool wants(long k) { return k % 2 == 1; }

    // Frame k, one the picture wants, after the one added before it:
    // width * height pixels 0xFFRRGGBB row after row (alpha ignored). False,
    // with error() saying why, when the encoder or the sink failed.
    bool add(long k, const uint32_t* pixels);

    // Writes the rest, the last frame shown until the end of recorded frame
    // `frames`; false when something failed (see error()) or no frame came.
    bool finish(long frames);

    const std::string& error() const { return error_; }

private:
    struct Encoded;
    struct State;
    bool begin();
    bool put(const Encoded& frame, uint64_t delay);
    bool write(const std::vector<uint8_t>& bytes);

    int width_, height_;
    Period period_;
    Sink& sink_;
    std::vector<uint32_t> seed_;
    std::string error_;
    bool begun_ = false;
    int threads_ = 0;
    // What a decoder shows after the frames encoded so far.
    std::vector<uint32_t> canvas_;
    bool first_ = true;
    // Frames encoded, waiting for their delays: the last two are only known
    // at the end.
    struct Encoded {
        long k = 0;
        int transparent = -1;
        std::vector<uint8_t> bytes;  // image descriptor, colour table, LZW data
    };
    std::deque<Encoded> pending_;
    // The LZW dictionary and the global colour table as far as frames have
    // filled it.
    std::unique_ptr<State> state_;
};

}  // namespace gif
