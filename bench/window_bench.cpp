// What the window's per-frame work costs on the processor: the picture's two
// enlargement steps for the default window and a full-HD screen.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "lib/view/view.h"
#include "platform/model/vga_model.h"

namespace {

// Range 2 picks the frame's form: 1 indexes through one palette, as the
// window's model gives them, 0 colours alone.
std::unique_ptr<model::Frame> test_frame(bool indexed) {
    auto frame = std::make_unique<model::Frame>();
    frame->one_palette = indexed;
    // The value rises by 2 to 4 from byte to byte and wraps at 256, so neighbours always differ
    // and the scaler never meets a flat area: the first four are 0, 2, 4 and 7.
    for (size_t i = 0; i < sizeof frame->rgba; ++i)
        frame->rgba[i] = static_cast<uint8_t>(i * 7 / 3 + i / 1280);
    for (size_t i = 0; i < sizeof frame->index; ++i)
        frame->index[i] = static_cast<uint8_t>(i * 7 / 3 + i / 1280);
    // Each component has its own slope, so entry 2 is 6, 8, 10, 12; larger products wrap, as entry
    // 100's first does from 300 to 44.
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 4; ++c)
            frame->palette[i][c] = static_cast<uint8_t>(i * (c + 3));
    return frame;
}

void scale_on_processor(benchmark::State& state) {
    const view::Layout layout =
        view::layout_for(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const auto frame = test_frame(state.range(2) != 0);
    std::vector<uint32_t> out(size_t(layout.picture.w) * layout.picture.h);
    view::Scaler scaler;
    // The scaler has to be prepared for the layout before it scales; done outside the loop, this
    // isn't timed.
    scaler.prepare(layout);
    for (auto _ : state) {
        // The pitch is in bytes, four for each 32-bit pixel of `out`.
        scaler.scale(view::picture_of(*frame), out.data(), layout.picture.w * 4);
        benchmark::DoNotOptimize(out.data());
    }
}
// The arguments are the window's width and height, then the frame's form.
BENCHMARK(scale_on_processor)
    ->Args({640, 480, 0})
    ->Args({640, 480, 1})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1});

void enlarge_for_graphics_chip(benchmark::State& state) {
    const view::Layout layout =
        view::layout_for(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const auto frame = test_frame(state.range(2) != 0);
    const int w = view::frame_width * layout.scale_x;
    // This step grows the frame by the layout's scale factors alone, so the buffer is the frame's
    // size times them, not the size of the layout's picture.
    std::vector<uint32_t> out(size_t(w) * view::frame_height * layout.scale_y);
    for (auto _ : state) {
        view::enlarge(view::picture_of(*frame), layout.scale_x, layout.scale_y, out.data(), w * 4);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(enlarge_for_graphics_chip)
    ->Args({640, 480, 0})
    ->Args({640, 480, 1})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1});

}  // namespace

BENCHMARK_MAIN();
