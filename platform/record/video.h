// intro-record --video FILE: the frames as a video (MP4 with H.264, WebM
// with VP9) or an animated picture (GIF, WebP, APNG), chosen by the file's
// extension, at a size scaled by the window's rule (lib/view).
//
// Timing: frame k of the recording (1-based) is on the screen from
// (k - 1) x T to k x T, T = VgaModel::dots_per_frame / dot_clock_hz seconds
// (1/70.086), exactly. A video at the VGA's own rate has the time base T
// itself; at --fps F, output frame j shows the frame on the screen at j / F.
// WebP keeps every frame, stamped to the millisecond, and APNG every frame,
// its delays in ten-thousandths; lib/gif says how a GIF keeps time. Every
// time stamp is rounded from the exact time, never summed from rounded
// delays, so nothing drifts however long the recording.
//
// The file is written under a temporary name beside it, ".FILE.intro-record-"
// and six characters, and renamed into place at the end, so a failure, a
// full disk or Ctrl+C leaves nothing of it. The run holds a lock on its
// temporary file, so that a later run of the same output removes those that
// a killed run left and no other run holds. An existing output that is not a
// regular file (a device, a FIFO) takes an MP4 or WebM as it is made, as a
// stream (a fragmented MP4), so that a full one is found at the first write;
// an animated picture goes there whole at the end.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/model/recording.h"
#include "platform/model/vga_model.h"

namespace video {

enum class Format { mp4, webm, gif, webp, apng };

// The format a file's extension names (.mp4, .webm, .gif, .webp, .png, in
// any case), or none.
std::optional<Format> format_for(std::string_view path);
const char* format_name(Format format);

// The default length (platform/model/recording.h).
constexpr long default_frames = model::default_recording_frames;

// One frame's time on the screen, T, as a fraction of a second in lowest
// terms: 1796 / 125875.
struct Rational {
    long long num, den;
};
Rational frame_period();
// The frames that fill `milliseconds` of time, at least one.
long frames_for_milliseconds(long long milliseconds);

// An MP4 is encoded in segments of this many output frames, each beginning
// on a key frame, by encoders of their own at once, and joined in order:
// x264's own key frame interval, so that the segments' key frames stand
// where one encoder would put them.
constexpr long segment_frames = 250;

// The largest --size, each side even.
constexpr int max_width = 3840;
constexpr int max_height = 2160;
constexpr int min_side = 16;

struct Options {
    std::string path;
    Format format = Format::mp4;
    // The output's size: 0 x 0 for the format's default, or native.
    int width = 0, height = 0;
    bool native = false;
    // Output frames a second, fps.num / fps.den, or 0 / 1 for the VGA's own
    // rate (videos only).
    Rational fps{0, 1};
    // The VGA frames the recording runs (frames 1 to `frames`), and at --fps
    // the output frames it has (set_length).
    long frames = default_frames;
    long output_frames = 0;
};

// Sets the length: `milliseconds` of time when given, else `frames` VGA
// frames. At --fps F a time S gives exactly ceil(S x F) output frames, the
// last one lasting 1 / F (--seconds 1 --fps 1: one frame of a second), and
// only the VGA frames they show are run; N frames give the output frames
// whose instants fall within them. Without --fps, S gives the VGA frames
// that fill it.
void set_length(Options& options, std::optional<long long> milliseconds, long frames);
// The default sizes (platform/model/recording.h): a video site's sharp
// 1440 x 1080, and the window's 640 x 480 for an animated picture.
void apply_default_size(Options& options);

// Parses --size's value, "WxH" or "native", into `options`; a reason when
// it is not one the recorder takes.
std::string parse_size(std::string_view text, Options& options);

// The processors this run may use (its affinity, as taskset sets it), at
// least one: how many of the encoders' threads run at once, never what they
// make.
unsigned usable_cores();

// Set by the signal handler: the recording stops, keeps nothing and says so.
extern std::atomic<bool> interrupted;

class Recording {
public:
    // Checks the output and starts the encoder; failed() says whether that
    // went wrong, and why.
    explicit Recording(const Options& options);
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // Frame k of the recording, in order from 1. False when the recording
    // failed (see reason()).
    bool put(long k, const model::Frame& frame);
    // Writes the rest and moves the file into place; false on failure, and
    // then nothing is left of it.
    bool finish();

    bool failed() const { return !reason_.empty(); }
    // What went wrong: one phrase, for "intro-record: FILE: REASON".
    const std::string& reason() const { return reason_; }

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
    std::string reason_;
};

}  // namespace video
