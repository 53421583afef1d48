// The intro's machine services on the host's model.
#include "platform/services.h"
#include "platform/model/machine.h"

namespace host {

namespace {
// The services that reach the machine use this pointer without testing it, so bind() has to come
// first. It is not owned: the machine must outlive the binding.
constinit Machine* current = nullptr;
}

void bind(Machine* machine) {
    current = machine;
}
Machine* bound() {
    return current;
}

}  // namespace host

namespace machine {

using host::MachineEvent;
using Kind = MachineEvent::Kind;

void port_out8(uint16_t port, uint8_t value) {
    // The event goes out before the write takes effect, so a trace hook sees the machine as it
    // was.
    host::current->record(Kind::port_out8, port, value);
    if (port == vga::port_number(vga::Port::keyboard_data)) return;  // nothing to set there
    host::current->vga.port_write(port, value);
}

void port_out16(uint16_t port, uint16_t value) {
    // One event stands for the word, though the adapter gets two byte writes. With 0x0F02 at the
    // Sequencer's index port, 0x02 selects Map Mask and 0x0F then lands in it, so the low byte
    // must go first.
    host::current->record(Kind::port_out16, port, value);
    // The bus splits a word write: low byte to the port, high byte to the next.
    host::current->vga.port_write(port, static_cast<uint8_t>(value));
    host::current->vga.port_write(static_cast<uint16_t>(port + 1),
                                  static_cast<uint8_t>(value >> 8));
}

uint8_t port_in8(uint16_t port) {
    // The event doesn't carry the value read. As the hook runs first, a scan code it puts in
    // keyboard_data is what this read returns.
    host::current->record(Kind::port_in8, port);
    if (port == vga::port_number(vga::Port::keyboard_data)) return host::current->keyboard_data;
    return host::current->vga.port_read(port);
}

void video_store8(uint16_t offset, uint8_t value) {
    host::current->record(Kind::video_store8, offset, value);
    host::current->vga.memory_write(offset, value);
}

void video_store16(uint16_t offset, uint16_t value) {
    host::current->record(Kind::video_store16, offset, value);
    host::current->vga.memory_write(offset, static_cast<uint8_t>(value));
    // The second offset wraps within 64 KiB: a word at 0xFFFF puts its high byte at 0.
    host::current->vga.memory_write(static_cast<uint16_t>(offset + 1),
                                    static_cast<uint8_t>(value >> 8));
}

void bios_set_mode(uint8_t mode) {
    host::current->record(Kind::bios_set_mode, mode);
    host::current->vga.set_mode(mode);
}

// The host keeps no BIOS keyboard buffer: the front end's keys reach the
// controller's port only, so there is nothing queued to drop.
void bios_flush_keyboard() {
    host::current->record(Kind::bios_flush_keyboard, 0);
}

uint16_t psp_segment() {
    return host::Machine::psp;
}
uint16_t stack_segment() {
    return host::Machine::load_segment;
}
// As the entry code sees it: only the return address of its call on the stack.
uint16_t stack_pointer() {
    return host::Machine::entry_stack_pointer - 2;
}

bool dos_resize(uint16_t segment, uint16_t paragraphs) {
    host::current->record(Kind::dos_resize, segment, paragraphs);
    return host::current->dos.resize(segment, paragraphs);
}

bool dos_allocate(uint16_t paragraphs, uint16_t& segment) {
    // The target is 0 because no segment is known yet; the result isn't recorded.
    host::current->record(Kind::dos_allocate, 0, paragraphs);
    return host::current->dos.allocate(paragraphs, segment);
}

void dos_free(uint16_t segment) {
    host::current->record(Kind::dos_free, segment);
    host::current->dos.free(segment);
}

void dos_write_string(const char* text) {
    uint16_t length = 0;
    // The text must contain a '$', the only thing that ends this scan.
    while (text[length] != '$')
        ++length;
    host::current->record(Kind::dos_write_string, length);
    host::Machine& m = *host::current;
    for (uint16_t i = 0; i < length && m.console_length < host::Machine::console_capacity; ++i)
        m.console_text[m.console_length++] = text[i];
    // The sink gets the whole text, including what didn't fit in the console buffer.
    if (host::current->console != nullptr)
        host::current->console(host::current->context, text, length);
}

void dos_terminate(uint8_t code) {
    host::current->record(Kind::dos_terminate, code);
    // Control returns to the caller here, unlike DOS's own call; the flag and code are set before
    // the sink runs so that it can read them.
    host::current->terminated = true;
    host::current->return_code = code;
    if (host::current->terminate != nullptr) host::current->terminate(host::current->context, code);
}

uint8_t far_load8(uint16_t segment, uint16_t offset) {
    // Far accesses leave no event in the trace.
    return host::current->dos.load(segment, offset);
}

void far_store8(uint16_t segment, uint16_t offset, uint8_t value) {
    host::current->dos.store(segment, offset, value);
}

void interrupts_disable() {
    host::current->record(Kind::interrupts_disable, 0);
    host::current->interrupts_enabled = false;
}

void interrupts_enable() {
    host::current->record(Kind::interrupts_enable, 0);
    host::current->interrupts_enabled = true;
}

}  // namespace machine
