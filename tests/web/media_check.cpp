// For the browser tests: what a video a page made decodes to, against the
// recorder's frames. Decodes VIDEO with FFmpeg's libraries (tests/record's
// reader), records the frames of EXE with intro-record --raw, scales each by
// the window's rule (lib/view) to the video's size, and prints one line of
// JSON: the codec, the size, the stream's time base, the frame count, the
// largest distance of a frame's start from its exact time (k - 1) x 1796 /
// 125875 s, and the lowest and mean PSNR of the frames against the
// recorder's.
//
//   media_check RECORDER VIDEO EXE FRAMES
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "lib/view/view.h"
#include "tests/record/decoded.h"
#include "tests/support/child_process.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: media_check RECORDER VIDEO EXE FRAMES\n");
        return 2;
    }
    const decoded::Media m = decoded::read(argv[2]);
    if (!m.error.empty()) {
        std::fprintf(stderr, "media_check: %s: %s\n", argv[2], m.error.c_str());
        return 1;
    }
    const long frames = std::stol(argv[4]);
    constexpr double period = 1796.0 / 125875.0;
    double worst_start = 0, lowest = std::numeric_limits<double>::infinity(), sum = 0;
    size_t k = 0;
    const size_t raw_size = size_t(view::frame_width) * view::frame_height * 3;
    testing_support::run_records(
        {argv[1], "--exe", argv[3], "--frames", std::to_string(frames), "--raw"}, raw_size,
        testing_support::Milliseconds(120000), [&](const uint8_t* raw) {
            if (k >= m.frames.size()) return false;
            const double match = decoded::psnr(
                m.frames[k].rgb,
                decoded::at_size(std::vector<uint8_t>(raw, raw + raw_size), m.width, m.height));
            lowest = std::min(lowest, match);
            sum += std::isinf(match) ? 100 : match;
            worst_start = std::max(worst_start, std::fabs(m.frames[k].start - double(k) * period));
            ++k;
            return true;
        });
    std::printf(
        "{\"codec\":\"%s\",\"container\":\"%s\",\"width\":%d,\"height\":%d,\"timeBase\":[%d,%d],"
        "\"frames\":%zu,\"compared\":%zu,\"duration\":%.6f,\"worstStart\":%.9f,\"lowestPsnr\":%.3f,"
        "\"meanPsnr\":%.3f}\n",
        m.codec.c_str(), m.container.c_str(), m.width, m.height, m.time_base_num, m.time_base_den,
        m.frames.size(), k, m.duration, worst_start, std::isinf(lowest) ? 100.0 : lowest,
        k ? sum / double(k) : 0.0);
    return 0;
}
