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
// A made INTRO.EXE: the page copies the file into web_exe_buffer() (room for
// web_exe_capacity() bytes) and calls web_load_exe(size), which reads its
// resources through the same table the DOS program uses and binds them;
// web_restart() then starts the intro again with them. On a refusal
// web_error_text() says why in one line, and what was bound stays bound.
// web_restart_at_page(k) starts again and runs the intro ahead, unseen, to the
// turn in which the typewriter begins page k. The maker's preview asks for
// that on every keystroke, so the start of each page is kept (PageStart) and
// taken again while what the intro had read by then is unchanged.
//
// Built with --no-entry: the module has no start-up code, so every object here
// is constant-initialised (-Werror=global-constructors); the one exception is
// the machine, constructed anew at each start (start_fresh).
#include "intro/intro_state.h"
#include "lib/view/layout.h"
#include "platform/model/keys.h"
#include "platform/model/machine.h"
#include "platform/model/recording.h"
#include "platform/model/session.h"
#include "resources/executable.h"
#include "resources/resources.h"
#include "resources/table.h"

namespace {

// The machine is about 2 MiB, nearly all of it zeros, but a few of its members
// start non-zero; as an initialised global it would be stored whole in the
// module's data. Zeroed storage costs the module nothing, and each start
// builds the machine in it.
struct InPlace {};
alignas(model::Machine) constinit unsigned char machine_storage[sizeof(model::Machine)] = {};
constinit model::Machine* machine = nullptr;

struct Display {
    const model::Frame* frame = nullptr;  // the model's latest complete picture
    uint32_t number = 0;                  // its frame number
    bool started = false;
    bool exited = false;
};
constinit Display display;
constinit model::Session session;

// An image is one 64 KiB segment, and the largest EXE intro-make writes is
// its header and the image up to the stack: this holds any of them. The page
// writes into the first buffer; a file that reads well is copied into the
// second, which the bound resources point into, so that a refused file
// leaves the intro playing what it played.
constexpr uint32_t exe_capacity = segment::size;
alignas(16) constinit uint8_t exe_input[exe_capacity] = {};
alignas(16) constinit uint8_t exe_bound[exe_capacity] = {};
constinit const char* error_text = "";

// Web_load_exe's answers beyond the reader's own (resource_table::Error).
constexpr uint32_t error_too_large = 100;
// Web_restart_at_page's.
constexpr uint32_t error_no_such_page = 101;
constexpr uint32_t error_page_never_begins = 102;

// Far beyond the turns a pass of the longest text the reader lets through
// takes (each byte at most two turns, each page's pause 170).
constexpr uint32_t page_search_turns = 8 * 1024;

// The largest picture the resource table can name (its size is a word).
constexpr uint32_t picture_capacity = 65536;

// Everything a run has at the end of the turn in which the typewriter begins
// a page: the machine, the intro's state (the core's IntroState, one value),
// the session and the display, with what of the resources the intro had read
// by then. Up to that turn the intro has shown the picture (its colour map
// and pixels), drawn glyphs from the font and read the page text up to the
// end-of-page code before the page (the typewriter reads a byte only as it
// places it, and nothing while it pauses); the rest of the text and the
// closing message it has not read. A run from the start with resources that
// agree in all of that reaches the same state, so it is taken from here
// instead.
// An object kept as its bytes.
template <typename T>
struct Kept {
    static_assert(__is_trivially_copyable(T), "kept as its bytes");
    alignas(T) unsigned char bytes[sizeof(T)];
    void keep(const T& from) { __builtin_memcpy(bytes, &from, sizeof(T)); }
    void take(T& to) const { __builtin_memcpy(&to, bytes, sizeof(T)); }
};

// All zeros until kept, so stored in the module as nothing.
struct PageStart {
    bool kept;
    const uint8_t* picture;  // where the resources were bound
    uint16_t picture_size;
    const uint8_t* font;
    const uint8_t* text;
    uint16_t text_read;  // the page text's bytes read before the page began
    uint8_t picture_bytes[picture_capacity];
    uint8_t font_bytes[font_strip_size];
    uint8_t text_bytes[page_text_size];
    Kept<Display> display;
    Kept<model::Session> session;
    Kept<IntroState> intro;
    Kept<model::Machine> machine;
};
// Pages 1 to 4 (page 1: the state after start-up).
constinit PageStart page_starts[pages_per_pass] = {};

bool same_bytes(const uint8_t* a, const uint8_t* b, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (a[i] != b[i]) return false;
    return true;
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

namespace {

// The intro from its start-up on a machine just switched on.
void start_fresh() {
    display = Display{};
    display.started = true;
    session = model::Session{};
    machine = new (InPlace{}, machine_storage) model::Machine;
    session.start(*machine);
}

// Keeps the state of now, the start of `page`.
void keep_page_start(uint32_t page) {
    PageStart& kept = page_starts[page - 1];
    kept.picture = picture_file;
    kept.picture_size = picture_file_size;
    kept.font = font_strip;
    kept.text = page_text;
    kept.text_read = session.typer().text_index;
    kept.kept = kept.text_read <= page_text_size;
    if (!kept.kept) return;
    __builtin_memcpy(kept.picture_bytes, picture_file, picture_file_size);
    __builtin_memcpy(kept.font_bytes, font_strip, font_strip_size);
    __builtin_memcpy(kept.text_bytes, page_text, kept.text_read);
    kept.display.keep(display);
    kept.session.keep(session);
    kept.intro.keep(intro_state());
    kept.machine.keep(*machine);
}

// Whether the kept start of `page` is what a run with the resources bound now
// reaches.
bool page_start_holds(uint32_t page) {
    const PageStart& kept = page_starts[page - 1];
    return kept.kept && kept.picture == picture_file && kept.picture_size == picture_file_size &&
           kept.font == font_strip && kept.text == page_text &&
           same_bytes(kept.text_bytes, page_text, kept.text_read) &&
           same_bytes(kept.font_bytes, font_strip, font_strip_size) &&
           same_bytes(kept.picture_bytes, picture_file, picture_file_size);
}

void take_page_start(uint32_t page) {
    const PageStart& kept = page_starts[page - 1];
    // The machine's storage holds a machine already: its bytes are replaced.
    machine = reinterpret_cast<model::Machine*>(machine_storage);
    kept.machine.take(*machine);
    model::bind(machine);
    kept.display.take(display);
    kept.session.take(session);
    IntroState intro;
    kept.intro.take(intro);
    set_intro_state(intro);
    // It was kept while running ahead unseen.
    machine->vga.set_scan_out(true);
}

}  // namespace

extern "C" {

// Start-up: the intro's own start-up sequence, up to its first frame. Only
// the first call does anything; web_restart starts it again.
void web_start() {
    if (display.started) return;
    start_fresh();
}

uint32_t web_restart_at_page(uint32_t k);

// The intro started again from power-on, with the resources bound now.
void web_restart() {
    web_restart_at_page(1);
}

// Starts again and runs the intro, without scanning out its frames, up to
// the end of the turn in which the typewriter begins page k (1 to 4; 1 is
// the start itself). The next turn of web_run scans out that turn's frame,
// as a run from the start would have shown it. 0, or an error code with
// web_error_text() saying why (the intro is then at its start).
uint32_t web_restart_at_page(uint32_t k) {
    if (k < 1 || k > pages_per_pass) {
        start_fresh();
        static_assert(pages_per_pass == 4, "the refusal names the pages");
        error_text = "there are pages 1 to 4 only";
        return error_no_such_page;
    }
    // From the latest start kept up to page k that still holds, else from
    // power-on.
    uint32_t from = k;
    while (from >= 1 && !page_start_holds(from))
        --from;
    if (from == 0) {
        start_fresh();
        keep_page_start(1);
        from = 1;
    } else {
        take_page_start(from);
    }
    if (from == k) return 0;
    // Page k begins where the pass's page count first reaches k - 1; it
    // counts up by one at each page change from 0 after start-up. Each page
    // start on the way is kept.
    machine->vga.set_scan_out(false);
    bool reached = false;
    uint32_t page = from;  // the page the typewriter is on
    for (uint32_t turn = 0; turn < page_search_turns && !reached; ++turn) {
        if (session.step() || session.typer().finished != 0) break;
        if (session.typer().page_count == page) {  // the count has just gone up
            ++page;
            keep_page_start(page);
        }
        reached = page == k;
    }
    machine->vga.set_scan_out(true);
    if (!reached) {
        start_fresh();
        error_text = "the text ends before that page";
        return error_page_never_begins;
    }
    return 0;
}

// Where the page puts an EXE's bytes, and how many fit.
uint8_t* web_exe_buffer() {
    return exe_input;
}
uint32_t web_exe_capacity() {
    return exe_capacity;
}

// Reads the resources of the `size` bytes in web_exe_buffer() and binds them
// for the next start. 0, or an error code: resource_table::Error's value, or
// error_too_large.
uint32_t web_load_exe(uint32_t size) {
    if (size > exe_capacity) {
        error_text = "larger than any INTRO.EXE (64 KiB at most)";
        return error_too_large;
    }
    resource_table::ResourceSet set;
    uint32_t table_offset = 0;
    resource_table::Error result = resource_table::read_exe(exe_input, size, set, table_offset);
    if (result == resource_table::Error::none) {
        __builtin_memcpy(exe_bound, exe_input, size);
        // Read again where the resources stay: the same bytes, the same answer.
        result = resource_table::read_exe(exe_bound, size, set, table_offset);
    }
    if (result != resource_table::Error::none) {
        error_text = resource_table::describe(result);
        return static_cast<uint32_t>(result);
    }
    resource_table::bind(set);
    error_text = "";
    return 0;
}

// The resources the module was built with, for the next start.
void web_load_stock() {
    resource_table::bind_stock();
}

// Why the last web_load_exe or web_restart_at_page refused, NUL-terminated.
const char* web_error_text() {
    return error_text;
}

// Runs up to `count` turns of the frame loop, fewer if the intro exits on the
// way; returns how many ran.
uint32_t web_run(uint32_t count) {
    if (!display.started) return 0;
    uint32_t ran = 0;
    while (ran < count && !display.exited) {
        ++ran;
        const bool leaving = session.step();
        if (const model::Frame* frame = session.new_frame()) {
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
    return model::VgaModel::dot_clock_hz;
}
uint32_t web_dots_per_frame() {
    return model::VgaModel::dots_per_frame;
}

// A recording's defaults, as intro-record has them: its length in frames and
// a video's size.
uint32_t web_recording_frames() {
    return model::default_recording_frames;
}
uint32_t web_video_width() {
    return model::default_video_width;
}
uint32_t web_video_height() {
    return model::default_video_height;
}

// The window's rule (lib/view) for an output of `width` x `height` pixels,
// for the page's monitor and its video: x, y, w, h of the 4:3 picture, then
// the whole multiples of its sharp step, six 32-bit integers at the address
// returned, valid until the next call.
const int32_t* web_layout(int32_t width, int32_t height) {
    static constinit int32_t answer[6] = {};
    const view::Layout l = view::layout_for(width, height);
    const int32_t values[6] = {l.picture.x, l.picture.y, l.picture.w,
                               l.picture.h, l.scale_x,   l.scale_y};
    for (int i = 0; i < 6; ++i)
        answer[i] = values[i];
    return answer;
}

}  // extern "C"
