#include "intro/intro_main.h"

#include "intro/intro_state.h"
#include "panel/panel.h"
#include "panel/typer.h"
#include "picture/picture.h"
#include "platform/services.h"
#include "resources/resources.h"
#include "video/unchained.h"
#include "video/vga.h"
#include "video/wave.h"

uint16_t kept_paragraphs(uint16_t psp, uint16_t stack_segment, uint16_t stack_pointer) {
    return static_cast<uint16_t>((stack_segment - psp) + stack_pointer / 16 + 1);
}

void shrink_memory() {
    const uint16_t psp = machine::psp_segment();
    // The result isn't examined: shrinking the program's own block can't fail.
    machine::dos_resize(psp,
                        kept_paragraphs(psp, machine::stack_segment(), machine::stack_pointer()));
}

void intro_start() {
    shrink_memory();
    set_unchained_mode();
    reset_history();
    show_picture();
    draw_panel();
    // Frame 1 of the wave and the typewriter, before the first retrace.
    wave_step();
    typer_step();
}

bool intro_step() {
    wait_retrace();
    wave_step();
    typer_step();
    // Only the make code of Esc as the controller's last byte ends the intro;
    // its break code, or any key after it, hides the press from this sample.
    return machine::port_in8(vga::port_number(vga::Port::keyboard_data)) ==
           vga::scan_code::escape_make;
}

void intro_exit() {
    machine::bios_set_mode(vga::bios_mode::text_80x25);
    // Keys typed during the intro (a held Esc repeats) are still queued in the
    // BIOS; left there, the shell would read them under the closing message.
    machine::bios_flush_keyboard();
    machine::dos_write_string(exit_message);
    machine::dos_terminate(0);
}

extern "C" void intro_main() {
    intro_start();
    while (!intro_step()) {
    }
    intro_exit();
}

void reset_intro_state() {
    set_intro_state(IntroState{});
}
