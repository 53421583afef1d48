// What the window's per-frame work costs on the processor: the picture's two
// enlargement steps for the default window and a full-HD screen.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/sdl/view.h"

namespace {

// Fills four bytes per pixel with a repeatable pattern, so every run scales the same picture. Byte
// 3 is 3 * 7 / 3 + 0 = 7; byte 1280 is 2986 + 1 = 2987, which the cast wraps to 171.
std::vector<uint8_t> test_frame() {
    std::vector<uint8_t> rgba(size_t{4} * view::frame_width * view::frame_height);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = static_cast<uint8_t>(i * 7 / 3 + i / 1280);
    return rgba;
}

void scale_on_processor(benchmark::State& state) {
    const view::Layout layout =
        view::layout_for(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const std::vector<uint8_t> rgba = test_frame();
    std::vector<uint32_t> out(size_t(layout.picture.w) * layout.picture.h);
    view::Scaler scaler;
    // Prepared once, ahead of the loop, so that only scale() is timed.
    scaler.prepare(layout);
    for (auto _ : state) {
        scaler.scale(rgba.data(), out.data(), layout.picture.w * 4);
        // Makes the output count as used, so the compiler can't drop the work being timed.
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(scale_on_processor)->Args({640, 480})->Args({1920, 1080});

void enlarge_for_graphics_chip(benchmark::State& state) {
    const view::Layout layout =
        view::layout_for(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const std::vector<uint8_t> rgba = test_frame();
    const int w = view::frame_width * layout.scale_x;
    // Sized for whole-number enlargement in both directions; the row pitch passed below, w * 4
    // bytes, must match this width.
    std::vector<uint32_t> out(size_t(w) * view::frame_height * layout.scale_y);
    for (auto _ : state) {
        view::enlarge(rgba.data(), layout.scale_x, layout.scale_y, out.data(), w * 4);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(enlarge_for_graphics_chip)->Args({640, 480})->Args({1920, 1080});

}  // namespace

BENCHMARK_MAIN();
