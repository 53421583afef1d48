// intro-make's work for an ordinary picture: a truecolour 320 x 200 PNG
// read, reduced to the intro's colours (and fitted into the room when it is
// too detailed), stored as IFF, and the EXE written anew around it in memory
// (the file writes aside). The goal is well under 100 ms. Each run reports
// the fitting step it stopped at and the picture's size.
//
// INTRO_BENCH_PICTURES=DIR adds every 320 x 200 PNG in DIR (photographs, say),
// one benchmark each.
#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "lib/exe/exe.h"
#include "lib/maker/maker.h"

namespace {

namespace fs = std::filesystem;

// Noise that depends on the pixel alone (murmur3's finish).
uint32_t noise(int x, int y) {
    uint32_t h = (static_cast<uint32_t>(y) * 320u + static_cast<uint32_t>(x)) * 0x9E3779B9u;
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    return h ^ h >> 16;
}

enum Kind { gradients, grain, blue_noise, random_noise };

// A picture in far more than 248 colours: gradients in every hue and a disc;
// with grain, fine noise as a photograph has, which packs so badly that the
// reduction steps down to fit the segment; noise in the blue channel, which
// only merging neighbours fits; or every pixel any colour, the worst case.
std::vector<uint8_t> picture_png(Kind kind) {
    std::vector<uint8_t> rgb(320 * 200 * 3);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const uint32_t n = noise(x, y);
            const int g = kind == grain ? static_cast<int>(n >> 28) - 8 : 0;
            const int dx = x - 200, dy = y - 80;
            uint8_t* p = &rgb[(y * 320 + x) * 3];
            p[0] = static_cast<uint8_t>(std::clamp(x * 255 / 319 + g, 0, 255));
            p[1] = static_cast<uint8_t>(std::clamp(y * 255 / 199 + g, 0, 255));
            p[2] = static_cast<uint8_t>(dx * dx + dy * dy < 2500 ? 40 : 255 - (x + y) * 255 / 518);
            if (kind == blue_noise) p[2] = static_cast<uint8_t>(n);
            if (kind == random_noise)
                for (int c = 0; c < 3; ++c)
                    p[c] = static_cast<uint8_t>(n >> (8 * c));
        }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 320;
    image.height = 200;
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr);
    std::vector<uint8_t> out(size);
    png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr);
    out.resize(size);
    return out;
}

void make_with_logo(benchmark::State& state, const fs::path& logo) {
    std::ifstream in(INTRO_EXE_FILE, std::ios::binary);
    const bytes::Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    exe::Exe exe;
    if (std::string e = exe::read_exe(file, INTRO_EXE_FILE, exe); !e.empty()) {
        state.SkipWithError(e.c_str());
        return;
    }
    maker::Order order;
    order.logo = logo.string();
    order.panel_colour = "#203040";
    for (auto _ : state) {
        maker::Made made;
        if (std::string e = maker::make_exe(order, exe, maker::file_reader(), made); !e.empty()) {
            state.SkipWithError(e.c_str());
            break;
        }
        benchmark::DoNotOptimize(made.exe.data());
        state.counters["step"] = made.fit.step;
        state.counters["bytes"] = made.picture_size;
    }
}

void BM_MakeWithTruecolourLogo(benchmark::State& state) {
    const fs::path logo =
        fs::temp_directory_path() / ("intro-make-bench-" + std::to_string(::getpid()) + ".png");
    const std::vector<uint8_t> png = picture_png(static_cast<Kind>(state.range(0)));
    std::ofstream(logo, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    make_with_logo(state, logo);
    fs::remove(logo);
}
// 0: a logo of clean gradients; 1: a grainy photograph; 2: noise in the
// blue channel; 3: random noise.
BENCHMARK(BM_MakeWithTruecolourLogo)
    ->ArgName("picture")
    ->Arg(gradients)
    ->Arg(grain)
    ->Arg(blue_noise)
    ->Arg(random_noise)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (const char* dir = std::getenv("INTRO_BENCH_PICTURES")) {
        std::vector<fs::path> pictures;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().extension() == ".png") pictures.push_back(entry.path());
        std::sort(pictures.begin(), pictures.end());
        for (const fs::path& p : pictures)
            benchmark::RegisterBenchmark(("BM_MakeWithPicture/" + p.stem().string()).c_str(),
                                         [p](benchmark::State& state) { make_with_logo(state, p); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
