#include "platform/record/gif_encoder.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "lib/view/view.h"
#include "platform/model/machine.h"
#include "platform/model/session.h"

namespace video {

namespace {

// The colours of the frames the picture wants, of the first ones as the
// intro plays them without a key (keys but Esc change nothing, and Esc only
// where the recording ends), at the picture's size.
std::vector<uint32_t> census(const Options& o) {
    gif::Census census(o.width, o.height);
    view::Output output(o.width, o.height, o.native);
    std::vector<uint32_t> pixels(size_t(o.width) * o.height);
    auto machine = std::make_unique<model::Machine>();
    auto session = std::make_unique<model::Session>();
    session->start(*machine);
    const long last = std::min(o.frames, gif::Census::frames);
    for (long k = 0; k < last;) {
        const bool leaving = session->step();
        const model::Frame* frame = session->new_frame();
        if (leaving) break;
        if (frame == nullptr) continue;
        k = session->frame_number();
        if (k < 1 || k > last || !gif::Animation::wants(k)) continue;
        output.rows(view::picture_of(*frame), 0, o.height, pixels.data());
        census.add(pixels.data());
    }
    session->exit();
    return census.colours();
}

}  // namespace

std::string GifEncoder::open(const Options& o, const std::string& path) {
    if (std::string r = sink_.file.open(path); !r.empty()) return r;
    const Rational t = frame_period();
    animation_.emplace(o.width, o.height,
                       gif::Period{static_cast<uint64_t>(t.num), static_cast<uint64_t>(t.den)},
                       sink_, census(o));
    return "";
}

std::string GifEncoder::add(long k, const uint32_t* pixels) {
    return animation_->add(k, pixels) ? "" : animation_->error();
}

std::string GifEncoder::finish(long frames) {
    if (!animation_->finish(frames)) return animation_->error();
    return sink_.file.close();
}

}  // namespace video
