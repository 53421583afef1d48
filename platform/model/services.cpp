// The intro's machine services on the host's model.
#include "platform/services.h"
#include "platform/model/machine.h"

namespace model {

namespace {
// The services reach the machine through this pointer, so one must be bound before any of them
// acts on it. It isn't owned: the machine has to outlive its binding.
constinit Machine* current = nullptr;
}

void bind(Machine* machine) {
    current = machine;
}
Machine* bound() {
    return current;
}

}  // namespace model

namespace machine {

using model::MachineEvent;
using Kind = MachineEvent::Kind;

// Here as in the other traced services the event is recorded first, so the trace sink sees the
// machine as it was before the call.
void port_out8(uint16_t port, uint8_t value) {
    model::current->record(Kind::port_out8, port, value);
    if (port == vga::port_number(vga::Port::keyboard_data)) return;  // nothing to set there
    model::current->vga.port_write(port, value);
}

// Low byte first lets one word carry an index and its data: 0F02h sent to the sequencer's index
// port selects register 2, then stores 0Fh in it. The trace shows a single event.
void port_out16(uint16_t port, uint16_t value) {
    model::current->record(Kind::port_out16, port, value);
    // The bus splits a word write: low byte to the port, high byte to the next.
    model::current->vga.port_write(port, static_cast<uint8_t>(value));
    model::current->vga.port_write(static_cast<uint16_t>(port + 1),
                                   static_cast<uint8_t>(value >> 8));
}

uint8_t port_in8(uint16_t port) {
    model::current->record(Kind::port_in8, port);
    if (port == vga::port_number(vga::Port::keyboard_data)) return model::current->keyboard_data;
    // Reading Input Status #1 also moves the display clock on, which is what lets a loop waiting
    // for the retrace end.
    return model::current->vga.port_read(port);
}

void video_store8(uint16_t offset, uint8_t value) {
    model::current->record(Kind::video_store8, offset, value);
    model::current->vga.memory_write(offset, value);
}

void video_store16(uint16_t offset, uint16_t value) {
    model::current->record(Kind::video_store16, offset, value);
    model::current->vga.memory_write(offset, static_cast<uint8_t>(value));
    // The cast wraps the second address, so a word stored at FFFFh puts its high byte at 0.
    model::current->vga.memory_write(static_cast<uint16_t>(offset + 1),
                                     static_cast<uint8_t>(value >> 8));
}

void bios_set_mode(uint8_t mode) {
    model::current->record(Kind::bios_set_mode, mode);
    model::current->vga.set_mode(mode);
}

// The host keeps no BIOS keyboard buffer: the front end's keys reach the
// controller's port only, so there is nothing queued to drop.
void bios_flush_keyboard() {
    model::current->record(Kind::bios_flush_keyboard, 0);
}

uint16_t psp_segment() {
    return model::Machine::psp;
}
uint16_t stack_segment() {
    return model::Machine::load_segment;
}
// As the entry code sees it: only the return address of its call on the stack.
uint16_t stack_pointer() {
    return model::Machine::entry_stack_pointer - 2;
}

bool dos_resize(uint16_t segment, uint16_t paragraphs) {
    model::current->record(Kind::dos_resize, segment, paragraphs);
    return model::current->dos.resize(segment, paragraphs);
}

bool dos_allocate(uint16_t paragraphs, uint16_t& segment) {
    // The segment isn't known yet, so the event carries 0 as its target; it is recorded even if
    // the allocation then fails.
    model::current->record(Kind::dos_allocate, 0, paragraphs);
    return model::current->dos.allocate(paragraphs, segment);
}

void dos_free(uint16_t segment) {
    model::current->record(Kind::dos_free, segment);
    // An unknown segment changes nothing, and the caller isn't told.
    model::current->dos.free(segment);
}

// The text must contain a "$"; a zero byte doesn't end it.
void dos_write_string(const char* text) {
    uint16_t length = 0;
    while (text[length] != '$')
        ++length;
    model::current->record(Kind::dos_write_string, length);
    model::Machine& m = *model::current;
    // Only this stored copy is cut at the capacity; the sink below still gets the whole text.
    for (uint16_t i = 0; i < length && m.console_length < model::Machine::console_capacity; ++i)
        m.console_text[m.console_length++] = text[i];
    if (model::current->console != nullptr)
        model::current->console(model::current->context, text, length);
}

void dos_terminate(uint8_t code) {
    model::current->record(Kind::dos_terminate, code);
    // The outcome is stored before the sink runs, so the sink can read it. The call returns when
    // the sink does, or at once without one.
    model::current->terminated = true;
    model::current->return_code = code;
    if (model::current->terminate != nullptr)
        model::current->terminate(model::current->context, code);
}

// Far loads and stores leave no trace event.
uint8_t far_load8(uint16_t segment, uint16_t offset) {
    return model::current->dos.load(segment, offset);
}

void far_store8(uint16_t segment, uint16_t offset, uint8_t value) {
    model::current->dos.store(segment, offset, value);
}

void interrupts_disable() {
    model::current->record(Kind::interrupts_disable, 0);
    model::current->interrupts_enabled = false;
}

void interrupts_enable() {
    model::current->record(Kind::interrupts_enable, 0);
    model::current->interrupts_enabled = true;
}

}  // namespace machine
