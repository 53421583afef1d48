// The browser's front end, on the WebAssembly side: the intro's core on the
// host's VGA model, driven frame by frame by the page's clock.
//
// The page owns time. It calls web_run with the number of frames that are due;
// each frame is one turn of the intro's loop (wait for the retrace, then the
// frame's work and its sample of port 60h), and the model scans out a picture
// while the loop waits. The page draws the latest picture from
// web_frame_rgba(), hands key events to web_key as the keyboard controller
// would deliver them, and once web_exited() is true shows the closing message
// the intro wrote through DOS.
//
// Built with --no-entry: the module has no start-up code, so every object here
// is constant-initialised (-Werror=global-constructors); the one exception is
// the machine, constructed by web_start (see there).
#include "intro/intro_main.h"
#include "platform/host/machine.h"
#include "video/unchained.h"

namespace {

// The machine is about 2 MiB, nearly all of it zeros, but a few of its members
// start non-zero; as an initialised global it would be stored whole in the
// module's data. Zeroed storage costs the module nothing, and web_start
// builds the machine in it.
struct InPlace {};
alignas(host::Machine) constinit unsigned char machine_storage[sizeof(host::Machine)] = {};
constinit host::Machine* machine = nullptr;

struct Display {
    const host::Frame* frame = nullptr;  // the model's latest complete picture
    uint32_t number = 0;                 // its frame number
    uint32_t turns = 0;                  // turns of the frame loop run so far
    bool started = false;
    bool exited = false;
};
constinit Display display;

// What the intro printed through DOS: its four lines with their CR LF ends.
constexpr uint32_t message_capacity = 1024;
struct Message {
    char text[message_capacity] = {};
    uint32_t length = 0;
};
constinit Message message;

void on_frame(void*, uint32_t number, const host::Frame& frame) {
    if (machine->vga.text_mode()) return;
    display.frame = &frame;
    display.number = number;
}

void on_console(void*, const char* text, uint16_t length) {
    for (uint16_t i = 0; i < length && message.length < message_capacity; ++i)
        message.text[message.length++] = text[i];
}

}  // namespace

void* operator new(__SIZE_TYPE__, InPlace, void* where) noexcept {
    return where;
}

// The core and the model may call these for block copies and clears; there is
// no C library to provide them.
extern "C" void* memcpy(void* to, const void* from, __SIZE_TYPE__ count) {
    auto* d = static_cast<unsigned char*>(to);
    const auto* s = static_cast<const unsigned char*>(from);
    while (count-- != 0)
        *d++ = *s++;
    return to;
}

extern "C" void* memset(void* to, int value, __SIZE_TYPE__ count) {
    auto* d = static_cast<unsigned char*>(to);
    while (count-- != 0)
        *d++ = static_cast<unsigned char>(value);
    return to;
}

extern "C" {

// Start-up: the intro's own start-up sequence, up to its first frame. Only
// the first call does anything; to run the intro again, load the page again.
void web_start() {
    if (display.started) return;
    display.started = true;
    machine = new (InPlace{}, machine_storage) host::Machine;
    machine->console = on_console;
    machine->vga.set_frame_sink(on_frame, nullptr);
    host::bind(machine);
    reset_intro_state();
    intro_start();
}

// Runs up to `count` turns of the frame loop, fewer if the intro exits on the
// way; returns how many ran.
uint32_t web_run(uint32_t count) {
    if (!display.started) return 0;
    uint32_t ran = 0;
    while (ran < count && !display.exited) {
        ++ran;
        ++display.turns;
        if (intro_step()) {
            intro_exit();
            display.exited = true;
        }
    }
    return ran;
}

// One byte from the keyboard to the controller's data port (XT set 1: make
// code on press, make | 80h on release). The intro sees only the last byte
// delivered before a frame's sample.
void web_key(uint8_t code) {
    if (machine != nullptr) machine->keyboard_data = code;
}

// The latest picture scanned out, 320 x 400 pixels as bytes R, G, B, A
// (A always 255); null before the first.
const uint8_t* web_frame_rgba() {
    return display.frame == nullptr ? nullptr : display.frame->rgba;
}
// Its frame number (frame k follows the loop's k-th retrace), -1 before the first.
int32_t web_frame_number() {
    return display.frame == nullptr ? -1 : static_cast<int32_t>(display.number);
}
uint32_t web_turns() {
    return display.turns;
}

bool web_exited() {
    return display.exited;
}
uint32_t web_return_code() {
    return machine == nullptr ? 0 : machine->return_code;
}

// The closing message as the intro wrote it (without DOS's "$").
const char* web_message() {
    return message.text;
}
uint32_t web_message_length() {
    return message.length;
}

}  // extern "C"
