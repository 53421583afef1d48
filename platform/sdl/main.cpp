// bbs-intro: the intro in a window, in real time, on the host's VGA model.
//
// This thread runs the intro's frame loop one turn at a time. After each turn
// the frame it completed is taken from the model; the wall clock catches up
// with the model's virtual one (sleeping, never spinning), the window's events
// are read and the frame is shown if no newer one is already due. Key presses
// and releases become XT scan codes at the keyboard controller's port, so the
// intro decides by its own rule what ends it; closing the window, its
// destruction by another program or a termination signal puts the Esc make
// code there, and the intro leaves through its own exit path.
//
// Given an INTRO.EXE (`intro FILE` or `intro --exe FILE`), it plays that
// file's resources, read through its resource table before any window opens.
//
// Leaving: the switch to text mode closes the window, then the closing
// message goes to standard output, then the process ends with the intro's
// return code.
#include <SDL.h>
#include <SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11) && defined(INTRO_WATCH_X11)
#include <X11/Xlib.h>
#endif

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lib/exe/exe_resources.h"
#include "lib/io/program.h"
#include "lib/view/view.h"
#include "platform/model/keys.h"
#include "platform/model/machine.h"
#include "platform/model/session.h"
#include "platform/sdl/frame_pacer.h"
#include "video/vga.h"

namespace {

constexpr char window_title[] = "VeLMoRaNTH";
constexpr char headless_hint[] = "intro-record runs the intro without a display";
// Later than this, the schedule moves on instead of racing to catch up.
constexpr int64_t max_lag_ns = 250'000'000;

volatile std::sig_atomic_t signalled = 0;

extern "C" void on_signal(int) {
    signalled = 1;
}

constexpr io::Program program{
    "bbs-intro", "bbs-intro [[--exe] INTRO.EXE]",
    "Shows the intro in a window until Esc is pressed. Alt+Enter toggles full screen.\n"
    "Given an INTRO.EXE (one intro-make made), plays its pictures and text instead.\n"
    "To record its frames instead, use intro-record.\n"};

// A wrong call: the usage line and what was wrong, exit 2.
[[noreturn]] void refuse(const std::string& reason) {
    std::exit(program.usage(reason));
}

// "bbs-intro: MESSAGE", exit 1; the message names its file, if it concerns one.
[[noreturn]] void fail(const std::string& message) {
    std::exit(program.fail(message));
}

int64_t wall_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void sleep_until(int64_t when) {
    for (int64_t now = wall_ns(); now < when; now = wall_ns())
        std::this_thread::sleep_for(std::chrono::nanoseconds(when - now));
}

#if defined(SDL_VIDEO_DRIVER_X11) && defined(INTRO_WATCH_X11)
// Another X client may destroy the window (xdotool windowclose, a session
// manager). SDL doesn't take that for a close: its next request on the window
// fails, and Xlib's default handler ends the process on the spot, with no
// credits. Errors about the window become a close instead; any other error
// goes to the handler that was there before.
namespace x11_watch {
constinit Display* display = nullptr;
constinit ::Window window = 0;
constinit XErrorHandler previous = nullptr;
volatile std::sig_atomic_t destroyed = 0;

extern "C" int on_error(Display* from, XErrorEvent* error) {
    if (window != 0 && error->resourceid == window &&
        (error->error_code == BadWindow || error->error_code == BadDrawable)) {
        destroyed = 1;
        return 0;
    }
    return previous != nullptr ? previous(from, error) : 0;
}

void watch(SDL_Window* sdl_window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdl_window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    display = info.info.x11.display;
    window = info.info.x11.window;
    if (previous == nullptr) previous = XSetErrorHandler(on_error);
}
// Waits for the server's answers to the requests sent so far, so that the
// errors of requests on a destroyed window arrive while on_error is the
// handler; SDL puts the previous one back before it closes the connection.
void settle() {
    if (display != nullptr) XSync(display, False);
}
}  // namespace x11_watch

bool window_destroyed() {
    return x11_watch::destroyed != 0;
}
#else
bool window_destroyed() {
    return false;
}
#endif

// Whether an OpenGL renderer's library draws on the processor (Mesa's
// llvmpipe, softpipe or swrast, as under a virtual X server).
bool rasterizes_in_software(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || info.name == nullptr) return false;
    if (std::strncmp(info.name, "opengl", 6) != 0) return false;
    // The renderer's context is current once it has been created.
    using GetString = const unsigned char* (*)(unsigned int);
    auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (get_string == nullptr) return false;
    constexpr unsigned int gl_renderer = 0x1F01;
    const auto* name = reinterpret_cast<const char*>(get_string(gl_renderer));
    if (name == nullptr) return false;
    for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
        if (std::strstr(name, soft) != nullptr) return true;
    return false;
}

// Whether the machine shows a graphics chip a renderer could draw with: a DRM
// device, or NVIDIA's own. Without one OpenGL can only draw on the processor,
// and loading it to find that out costs a noticeable part of a second at
// start-up. A renderer the user names through SDL_RENDER_DRIVER is tried.
bool has_graphics_device() {
#if defined(__linux__)
    if (std::getenv("SDL_RENDER_DRIVER") != nullptr) return true;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("card", 0) == 0 || name.rfind("renderD", 0) == 0) return true;
    }
    return std::filesystem::exists("/dev/nvidia0", ec);
#else
    return true;
#endif
}

// Each SDL handle owned with the call that frees it, so that none is freed
// twice or left behind; a Screen, their one owner, is never copied.
template <typename T, void (*destroy)(T*)>
struct Destroyer {
    void operator()(T* handle) const { destroy(handle); }
};
using WindowHandle = std::unique_ptr<SDL_Window, Destroyer<SDL_Window, SDL_DestroyWindow>>;
using RendererHandle = std::unique_ptr<SDL_Renderer, Destroyer<SDL_Renderer, SDL_DestroyRenderer>>;
using TextureHandle = std::unique_ptr<SDL_Texture, Destroyer<SDL_Texture, SDL_DestroyTexture>>;

// The window and what draws into it.
class Screen {
public:
    Screen() = default;
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;
    ~Screen() { close(); }

    // Opens the window and shows it black: empty, or why it could not.
    std::string open() {
        window_.reset(SDL_CreateWindow(window_title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                       view::default_width, view::default_height,
                                       SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
        if (window_ == nullptr) return SDL_GetError();
        SDL_SetWindowMinimumSize(window_.get(), view::frame_width / 4, view::frame_height / 4);
        // Keys only, no text: no input method gets in between.
        SDL_StopTextInput();
        if (has_graphics_device())
            renderer_.reset(SDL_CreateRenderer(
                window_.get(), -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC));
        // A graphics library that draws on the processor anyway costs far
        // more than SDL's own software renderer with the scaling done here.
        if (renderer_ != nullptr && rasterizes_in_software(renderer_.get())) renderer_.reset();
        if (renderer_ == nullptr)
            renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE));
        if (renderer_ == nullptr) {
            std::string error = SDL_GetError();
            close();
            return error;
        }
#if defined(SDL_VIDEO_DRIVER_X11) && defined(INTRO_WATCH_X11)
        // Now, not before the renderer: SDL makes the X window anew when the
        // renderer it ends with doesn't draw through OpenGL.
        x11_watch::watch(window_.get());
#endif
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(renderer_.get(), &info);
        scale_on_processor_ = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
        clear();
        SDL_RenderPresent(renderer_.get());
        return {};
    }

    // What draws goes before what it draws into.
    void close() {
        texture_.reset();
        renderer_.reset();
        if (window_ == nullptr) return;
        window_.reset();
#if defined(SDL_VIDEO_DRIVER_X11) && defined(INTRO_WATCH_X11)
        x11_watch::settle();
#endif
    }

    bool is_open() const {
        return window_ != nullptr;
    }

    void toggle_full_screen() {
        const bool full = (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
        SDL_SetWindowFullscreen(window_.get(), full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
    }

    void show(const model::Frame& frame) {
        if (SDL_GetWindowFlags(window_.get()) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) return;
        int width = 0;
        int height = 0;
        if (SDL_GetRendererOutputSize(renderer_.get(), &width, &height) != 0) return;
        const view::Layout layout = view::layout_for(width, height);
        // On a graphics chip, the texture holds the frame after the
        // whole-number step and the chip filters it the rest of the way; in
        // software, the texture is the finished picture, copied as it is.
        const int w = scale_on_processor_ ? layout.picture.w : view::frame_width * layout.scale_x;
        const int h = scale_on_processor_ ? layout.picture.h : view::frame_height * layout.scale_y;
        if (!prepare_texture(w, h)) return;

        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(texture_.get(), nullptr, &pixels, &pitch) != 0) return;
        if (scale_on_processor_) {
            scaler_.prepare(layout);
            scaler_.scale(view::picture_of(frame), pixels, pitch);
        } else {
            view::enlarge(view::picture_of(frame), layout.scale_x, layout.scale_y, pixels, pitch);
        }
        SDL_UnlockTexture(texture_.get());

        // Every pixel is drawn each frame: the picture, and black around it.
        view::Rect bars[4];
        const int count = view::borders(layout, width, height, bars);
        SDL_Rect rects[4];
        for (int i = 0; i < count; ++i)
            rects[i] = {bars[i].x, bars[i].y, bars[i].w, bars[i].h};
        SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
        if (count > 0) SDL_RenderFillRects(renderer_.get(), rects, count);
        const SDL_Rect dst{layout.picture.x, layout.picture.y, layout.picture.w, layout.picture.h};
        SDL_RenderCopy(renderer_.get(), texture_.get(), nullptr, &dst);
        SDL_RenderPresent(renderer_.get());
    }

private:
    void clear() {
        SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
        SDL_RenderClear(renderer_.get());
    }

    bool prepare_texture(int w, int h) {
        if (texture_ != nullptr && w == texture_width_ && h == texture_height_) return true;
        texture_.reset();
        texture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_RGB888,
                                         SDL_TEXTUREACCESS_STREAMING, w, h));
        if (texture_ == nullptr) return false;
        SDL_SetTextureBlendMode(texture_.get(), SDL_BLENDMODE_NONE);
        SDL_SetTextureScaleMode(texture_.get(),
                                scale_on_processor_ ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
        texture_width_ = w;
        texture_height_ = h;
        return true;
    }

    WindowHandle window_;
    RendererHandle renderer_;
    TextureHandle texture_;
    int texture_width_ = 0;
    int texture_height_ = 0;
    bool scale_on_processor_ = false;
    view::Scaler scaler_;
};

struct FrontEnd {
    model::Machine* machine = nullptr;
    Screen screen;
    FramePacer pacer{model::VgaModel::dot_clock_hz, model::VgaModel::dots_per_frame, max_lag_ns};
    bool leaving = false;  // the window was closed or a signal came
};

// Ends the intro as Esc would: its make code is the controller's last byte
// from now on, so the intro sees it at its next sample.
void leave(FrontEnd& f) {
    f.leaving = true;
    f.machine->keyboard_data = vga::scan_code::escape_make;
}

bool is_enter(SDL_Scancode key) {
    return key == SDL_SCANCODE_RETURN || key == SDL_SCANCODE_KP_ENTER;
}

void handle_events(FrontEnd& f) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT ||
            (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
            leave(f);
        } else if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
            const bool released = e.type == SDL_KEYUP;
            // Alt+Enter is the window's own control; the keys still reach the
            // controller, where the intro ignores them like any key but Esc.
            if (!released && !e.key.repeat && is_enter(e.key.keysym.scancode) &&
                (e.key.keysym.mod & KMOD_ALT))
                f.screen.toggle_full_screen();
            if (f.leaving) continue;
            const keys::XtBytes bytes =
                keys::xt_bytes(static_cast<uint16_t>(e.key.keysym.scancode), released);
            for (int i = 0; i < bytes.count; ++i)
                f.machine->keyboard_data = bytes.byte[i];
        }
    }
    if (signalled || window_destroyed()) leave(f);
}

// Paces and shows one frame the intro has completed.
void present(FrontEnd& f, uint32_t number, const model::Frame& frame) {
    if (!f.screen.is_open()) return;
    sleep_until(f.pacer.wake_time(number, wall_ns()));
    handle_events(f);
    // Behind schedule, a newer frame is already due: show that one instead.
    if (f.pacer.is_newest(number, wall_ns()) && !window_destroyed()) f.screen.show(frame);
}

// SDL's video drivers for the displays this session names, so that SDL
// doesn't quietly fall back to a driver without a screen; a user's own
// SDL_VIDEODRIVER setting still comes first.
void choose_video_drivers() {
#if defined(__unix__) && !defined(__APPLE__)
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool has_x11 = x11 != nullptr && *x11 != '\0';
    const bool has_wayland = wayland != nullptr && *wayland != '\0';
    if (!has_x11 && !has_wayland) {
        auto state = [](const char* value) { return value == nullptr ? "unset" : "empty"; };
        fail(std::string("no display to open a window on (DISPLAY is ") + state(x11) +
             ", WAYLAND_DISPLAY is " + state(wayland) + "); " + headless_hint);
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, has_x11 && has_wayland ? "x11,wayland"
                                      : has_x11              ? "x11"
                                                             : "wayland");
#endif
}

// SDL's stand-ins for a screen, which show nothing.
bool shows_nothing(const char* driver) {
    return driver == nullptr || std::strcmp(driver, "offscreen") == 0 ||
           std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "evdev") == 0;
}

// The EXE whose resources to play, from `intro [--exe] FILE`; null for the
// resources built in.
const char* exe_argument(int argc, char** argv) {
    const std::vector<std::string> args = io::arguments(argc, argv);
    if (args.empty()) return nullptr;
    if (io::Program::asks_for_help(args)) std::exit(program.help());
    const int file = args[0] == "--exe" ? 2 : 1;
    if (args[0] == "--exe" && args.size() == 1) refuse(io::needs_value("--exe"));
    if (args[0] != "--exe" && io::is_option(args[0])) refuse(io::unknown_option(args[0]));
    if (argc > file + 1) refuse(io::unexpected_argument(argv[file + 1]));
    return argv[file];
}

}  // namespace

int main(int argc, char** argv) {
    // Read before any window opens, so that a bad file shows none.
    exe::HostResources resources;
    if (const char* exe = exe_argument(argc, argv)) {
        if (std::string error = exe::load_resources_from_file(exe, resources); !error.empty())
            fail(error);
        exe::bind_resources(resources);
    }
    choose_video_drivers();

    // Signals end the intro through its exit path, like closing the window.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The software renderer draws straight into the window's shared-memory
    // image rather than through a graphics library's texture.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);

    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        fail(std::string("cannot open a window: ") + SDL_GetError() + "; " + headless_hint);
    if (shows_nothing(SDL_GetCurrentVideoDriver())) {
        const std::string driver =
            SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "none";
        SDL_Quit();
        fail("no display to open a window on (SDL's video driver is " + driver + "); " +
             headless_hint);
    }

    auto machine = std::make_unique<model::Machine>();
    // The screen reads the frame's indexes through its palette as it scales:
    // colour from the model too would only be written to go unread.
    machine->vga.set_rgba_always(false);
    auto front = std::make_unique<FrontEnd>();
    front->machine = machine.get();
    if (const std::string error = front->screen.open(); !error.empty()) {
        SDL_Quit();
        fail("cannot open a window: " + error + "; " + headless_hint);
    }

    if (signalled) leave(*front);

    model::Session session;
    session.start(*machine);
    front->pacer.start(wall_ns());
    for (;;) {
        const bool leaving = session.step();
        if (const model::Frame* frame = session.new_frame())
            present(*front, session.frame_number(), *frame);
        if (leaving) break;
    }
    session.exit();

    // Text mode on this platform is the terminal: the window goes first.
    front->screen.close();
    SDL_Quit();
    const model::Text text = session.closing_text();
    std::fwrite(text.text, 1, text.length, stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        fail(std::string("standard output: ") + std::strerror(errno));
    return session.exit_code();
}
