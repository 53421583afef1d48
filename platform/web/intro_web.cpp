// The browser's front end, on the WebAssembly side: the intro's core on the
// host's VGA model, driven frame by frame by the page's clock.
//
// The page owns time. It calls web_run with the number of frames that are due;
// each frame is one turn of the intro's loop (wait for the retrace, then the
// frame's work and its sample of port 60h), and the model scans out a picture
// while the loop waits. The page draws the latest picture from
// web_frame_rgba(), hands key events to web_key_event (or raw bytes to
// web_key) as the keyboard controller would deliver them, and once
// web_exited() is true shows the closing message the intro wrote through DOS.
// The key table and the frame rate are the host's own, exported here so that
// the page keeps no copy of them.
//
// Built with --no-entry: the module has no start-up code, so every object here
// is constant-initialised (-Werror=global-constructors); the one exception is
// the machine, constructed by web_start (see there).
#include "platform/host/front_end.h"
#include "platform/host/machine.h"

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
    bool started = false;
    bool exited = false;
};
constinit Display display;
constinit host::Session session;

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
    session.start(*machine);
}

// Runs up to `count` turns of the frame loop, fewer if the intro exits on the
// way; returns how many ran.
uint32_t web_run(uint32_t count) {
    if (!display.started) return 0;
    uint32_t ran = 0;
    while (ran < count && !display.exited) {
        ++ran;
        const bool leaving = session.step();
        if (const host::Frame* frame = session.new_frame()) {
            display.frame = frame;
            display.number = session.frame_number();
        }
        if (leaving) {
            session.exit();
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
    return session.turns();
}

bool web_exited() {
    return display.exited;
}
uint32_t web_return_code() {
    return machine == nullptr ? 0 : machine->return_code;
}

// The closing message as the intro wrote it (without DOS's "$"), with the
// page's line ends (LF).
const char* web_message() {
    return session.closing_text().text;
}
uint32_t web_message_length() {
    return session.closing_text().length;
}

// The keyboard the page knows: key i's KeyboardEvent.code (NUL-terminated,
// null for none), and its bytes delivered to the controller's data port.
uint32_t web_key_count() {
    return keys::key_count();
}
const char* web_key_name(uint32_t index) {
    return index < keys::key_count() ? keys::key(static_cast<uint16_t>(index)).code : nullptr;
}
void web_key_event(uint32_t index, bool released) {
    if (machine == nullptr || index >= keys::key_count()) return;
    const keys::XtBytes bytes =
        keys::xt_bytes(keys::key(static_cast<uint16_t>(index)).hid_usage, released);
    for (uint8_t i = 0; i < bytes.count; ++i)
        machine->keyboard_data = bytes.byte[i];
}

// The adapter's timing: frames a second are web_dot_clock_hz() /
// web_dots_per_frame().
uint32_t web_dot_clock_hz() {
    return host::VgaModel::dot_clock_hz;
}
uint32_t web_dots_per_frame() {
    return host::VgaModel::dots_per_frame;
}

}  // extern "C"
