// The intro's machine services on a real PC: port I/O, the A000h window, the
// BIOS and DOS interrupts and the interrupt flag, each a few instructions.
//
// Compiled as real-mode code (g++ -m16): pointers are 16-bit offsets into the
// one segment that DS, ES and SS all hold. Memory outside it is reached only
// through FS (the picture buffer) and GS (video memory), reloaded on every
// access, so nothing here relies on what a BIOS or DOS call left in them.
#include "platform/services.h"
#include "platform/dos/startup.h"
#include "video/vga.h"

namespace machine {

void port_out8(uint16_t port, uint8_t value) {
    asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port));
}

void port_out16(uint16_t port, uint16_t value) {
    // One bus cycle: index to `port`, value to `port + 1`.
    asm volatile("outw %w0, %w1" : : "a"(value), "Nd"(port));
}

uint8_t port_in8(uint16_t port) {
    uint8_t value;
    asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
    return value;
}

void video_store8(uint16_t offset, uint8_t value) {
    asm volatile("movw %w0, %%gs\n\tmovb %b1, %%gs:(%2)"
                 :
                 : "r"(vga::video_segment), "q"(value), "r"(static_cast<uint32_t>(offset)));
}

void video_store16(uint16_t offset, uint16_t value) {
    asm volatile("movw %w0, %%gs\n\tmovw %w1, %%gs:(%2)"
                 :
                 : "r"(vga::video_segment), "r"(value), "r"(static_cast<uint32_t>(offset)));
}

void bios_set_mode(uint8_t mode) {
    // Some video BIOSes use 32-bit registers and don't restore their upper
    // halves, which the compiled code keeps values in; pushal saves them all.
    asm volatile("pushal\n\tint $0x10\n\tpopal"
                 :
                 : "a"(static_cast<uint16_t>(mode))
                 : "memory", "cc");
}

void bios_flush_keyboard() {
    // Function 01h reports whether a key waits (ZF clear); 00h takes it.
    // Both go through pushal for the same reason as the mode switch.
    for (;;) {
        bool empty;
        asm volatile("pushal\n\tmovb $0x01, %%ah\n\tint $0x16\n\tpopal"
                     : "=@ccz"(empty)
                     :
                     : "memory");
        if (empty) return;
        asm volatile("pushal\n\txorb %%ah, %%ah\n\tint $0x16\n\tpopal" : : : "memory", "cc");
    }
}

uint16_t psp_segment() {
    return dos_psp_segment;
}

uint16_t stack_segment() {
    uint16_t segment;
    asm("movw %%ss, %w0" : "=r"(segment));
    return segment;
}

// The entry code's stack pointer with one near return address pushed, the
// state in which the resize's size is defined.
uint16_t stack_pointer() {
    return static_cast<uint16_t>(dos_entry_stack_pointer - 2);
}

bool dos_resize(uint16_t segment, uint16_t paragraphs) {
    uint16_t ax = 0x4A00;
    bool failed;
    asm volatile("movw %w3, %%es\n\tint $0x21\n\tmovw %%ds, %w3\n\tmovw %w3, %%es"
                 : "+a"(ax), "=@ccc"(failed), "+b"(paragraphs), "+r"(segment)
                 :
                 : "memory");
    return !failed;
}

bool dos_allocate(uint16_t paragraphs, uint16_t& segment) {
    uint16_t ax = 0x4800;
    bool failed;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(failed), "+b"(paragraphs) : : "memory");
    if (failed) return false;
    segment = ax;
    return true;
}

void dos_free(uint16_t segment) {
    uint16_t ax = 0x4900;
    asm volatile("movw %w1, %%es\n\tint $0x21\n\tmovw %%ds, %w1\n\tmovw %w1, %%es"
                 : "+a"(ax), "+r"(segment)
                 :
                 : "memory", "cc");
}

void dos_write_string(const char* text) {
    uint16_t ax = 0x0900;
    // DS:DX; DS already holds the program's segment, so the offset is all.
    asm volatile("int $0x21"
                 : "+a"(ax)
                 : "d"(static_cast<uint16_t>(reinterpret_cast<uint32_t>(text)))
                 : "memory", "cc");
}

void dos_terminate(uint8_t code) {
    asm volatile("int $0x21" : : "a"(static_cast<uint16_t>(0x4C00 | code)) : "memory");
    __builtin_unreachable();
}

uint8_t far_load8(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %b0"
                 : "=q"(value)
                 : "r"(segment), "r"(static_cast<uint32_t>(offset)));
    return value;
}

void far_store8(uint16_t segment, uint16_t offset, uint8_t value) {
    asm volatile("movw %w0, %%fs\n\tmovb %b1, %%fs:(%2)"
                 :
                 : "r"(segment), "q"(value), "r"(static_cast<uint32_t>(offset))
                 : "memory");
}

void interrupts_disable() {
    asm volatile("cli" : : : "memory");
}
void interrupts_enable() {
    asm volatile("sti" : : : "memory");
}

}  // namespace machine
