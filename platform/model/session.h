// What every host front end (the window, the recorder, the browser's module)
// shares: the intro run on a machine one turn of its frame loop at a time,
// and its closing text in the host's line ends. Freestanding, so that the
// browser's module uses it. The keys a PC keyboard controller delivers are
// in platform/model/keys.h.
//
//   model::Session s;
//   s.start(machine);            // binds the machine, runs the intro's start-up
//   for (;;) {
//       feed keys for the coming sample into machine.keyboard_data;
//       const bool leaving = s.step();
//       if (const model::Frame* f = s.new_frame()) present *f (s.frame_number());
//       if (leaving) break;
//   }
//   s.exit();                    // text mode, the closing text, termination
//   print s.closing_text(), return s.exit_code()
//
// Frame n - 1 completes during turn n (its wait for the retrace), so keys fed
// before turn n are what turn n's sample reads, as on the adapter.
#pragma once

#include "intro/intro_main.h"
#include "panel/typer.h"
#include "platform/model/machine.h"
#include "platform/types.h"

namespace model {

// The text the program wrote to the console, with host (LF) line ends.
struct Text {
    const char* text;
    uint16_t length;
};

// Rewrites DOS's CR LF line ends as LF; a lone CR stays. `out` holds at least
// `length` bytes; returns the new length.
uint16_t to_host_line_ends(const char* in, uint16_t length, char* out);

// The intro on one machine. Constant-initialisable and without a destructor,
// so that the browser's module keeps one as a global.
class Session {
public:
    // The calls below are inline so that a front end's own object refers to
    // the intro's entry points and links the core on its own terms.
    void start(Machine& machine) {
        machine_ = &machine;
        bind(&machine);
        reset_intro_state();
        intro_start();
        taken_ = machine.vga.frames_completed();
    }

    // One turn of the frame loop: true when its sample found Esc, after which
    // the front end presents the turn's frame and calls exit().
    bool step() {
        ++turns_;
        return intro_step();
    }

    // The frame the last turn completed, once, or null when it completed
    // none (or the display is in text mode).
    const Frame* new_frame() {
        const VgaModel& vga = machine_->vga;
        if (vga.frames_completed() == taken_) return nullptr;
        taken_ = vga.frames_completed();
        return vga.text_mode() ? nullptr : &vga.frame();
    }
    uint32_t frame_number() const { return machine_->vga.frame_number(); }
    uint32_t turns() const { return turns_; }

    // The typewriter as the last turn left it, for a front end that runs the
    // intro ahead to a page: the pages of this pass behind it (page_count)
    // and whether the text has ended (finished).
    const TyperState& typer() const { return typer_state; }

    // The intro's exit: text mode, the closing text, termination. Unbinds the
    // machine afterwards.
    void exit() {
        intro_exit();
        bind(nullptr);
        length_ = to_host_line_ends(machine_->console_text, machine_->console_length, text_);
    }

    Text closing_text() const { return {text_, length_}; }
    // The intro's return code, or 1 when it never terminated.
    int exit_code() const {
        return machine_ != nullptr && machine_->terminated ? machine_->return_code : 1;
    }

private:
    Machine* machine_ = nullptr;
    uint32_t turns_ = 0;
    uint32_t taken_ = 0;
    char text_[Machine::console_capacity] = {};
    uint16_t length_ = 0;
};

}  // namespace model
