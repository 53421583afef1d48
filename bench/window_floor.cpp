// window-floor: the least a window showing the intro can cost. One fixed
// 640 x 480 picture presented at the adapter's 70.086 frames a second through
// the path the intro's window takes on a machine without a graphics chip:
// SDL's software renderer, a streaming texture filled each frame, no OpenGL.
// No model and no scaling: what is left is the presentation itself, the
// floor bench/window_floor.sh compares the window with.
//
// Runs until SIGTERM or SIGINT, or until the window is closed.
#include <SDL.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/model/vga_model.h"
#include "platform/sdl/frame_pacer.h"

namespace {

volatile std::sig_atomic_t signalled = 0;
extern "C" void on_signal(int) {
    signalled = 1;
}

int64_t wall_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr int width = 640;
constexpr int height = 480;

}  // namespace

int main() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "window-floor: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window =
        SDL_CreateWindow("floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                         SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    SDL_Renderer* renderer =
        window != nullptr ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    SDL_Texture* texture = renderer != nullptr
                               ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888,
                                                   SDL_TEXTUREACCESS_STREAMING, width, height)
                               : nullptr;
    if (texture == nullptr) {
        std::fprintf(stderr, "window-floor: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);

    std::vector<uint32_t> picture(size_t{width} * height);
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<uint32_t>(i * 2654435761u) & 0x00FFFFFF;

    FramePacer pacer(model::VgaModel::dot_clock_hz, model::VgaModel::dots_per_frame, 250'000'000);
    pacer.start(wall_ns());
    bool running = true;
    for (uint64_t frame = 0; running && !signalled; ++frame) {
        for (int64_t now = wall_ns(), when = pacer.wake_time(frame, now); now < when;
             now = wall_ns())
            std::this_thread::sleep_for(std::chrono::nanoseconds(when - now));
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (e.type == SDL_QUIT) running = false;
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) == 0) {
            for (int y = 0; y < height; ++y)
                std::memcpy(static_cast<uint8_t*>(pixels) + y * pitch, &picture[size_t(y) * width],
                            width * 4);
            SDL_UnlockTexture(texture);
        }
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
    }
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
