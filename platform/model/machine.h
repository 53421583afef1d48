// The host's PC: the VGA model, DOS's conventional memory, the keyboard
// controller's data port, the interrupt flag, what the program wrote to the
// console, and hooks through which a test follows the program as it runs.
//
// The intro's `machine::` services act on the machine bound with bind(); a
// front end or a test owns the machine and passes it in explicitly.
#pragma once

#include "platform/model/dos_model.h"
#include "platform/model/vga_model.h"
#include "platform/types.h"

namespace model {

// Everything the program asks of the machine, in order, for tests that check
// the order of port writes and services.
struct MachineEvent {
    enum class Kind : uint8_t {
        port_out8,
        port_out16,
        port_in8,
        video_store8,
        video_store16,
        bios_set_mode,
        bios_flush_keyboard,
        dos_resize,
        dos_allocate,
        dos_free,
        dos_write_string,
        dos_terminate,
        interrupts_disable,
        interrupts_enable,
    };
    Kind kind;
    // What the event acts on: the port, video memory offset, BIOS mode,
    // DOS memory segment, string length or return code.
    uint16_t target;
    // What goes there: the value written, or the paragraphs asked for.
    uint16_t value;
};

class Machine {
public:
    // Where DOS loaded the host's program: its PSP, the segment that holds
    // code, data and stack together, and the stack pointer at entry.
    static constexpr uint16_t psp = 0x0800;
    static constexpr uint16_t load_segment = psp + 0x10;
    static constexpr uint16_t entry_stack_pointer = 0xD000;

    VgaModel vga;
    DosMemory dos{psp};
    uint8_t keyboard_data = 0;  // the controller's last scan code (XT set 1)
    bool interrupts_enabled = true;

    using ConsoleSink = void (*)(void* context, const char* text, uint16_t length);
    using TerminateSink = void (*)(void* context, uint8_t code);
    using TraceSink = void (*)(void* context, const MachineEvent& event);
    ConsoleSink console = nullptr;
    TerminateSink terminate = nullptr;
    TraceSink trace = nullptr;
    void* context = nullptr;  // passed to the three sinks

    bool terminated = false;
    uint8_t return_code = 0;

    // What the program wrote through DOS function 09h, in order, without the
    // "$" ends and with DOS's CR LF line ends; text beyond the capacity is
    // dropped. A front end prints it once the program has ended.
    static constexpr uint16_t console_capacity = 1024;
    char console_text[console_capacity] = {};
    uint16_t console_length = 0;

    void record(MachineEvent::Kind kind, uint16_t target, uint16_t value = 0) {
        if (trace != nullptr) trace(context, {kind, target, value});
    }
};

// Binds the machine the services act on (null to unbind).
void bind(Machine* machine);
Machine* bound();

}  // namespace model
