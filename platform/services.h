// The machine as the portable core sees it.
//
// Every target (real DOS hardware, the host's VGA model, the browser build of
// that model) provides these functions; the core calls nothing else. They are
// bound at link time, so the DOS build pays no indirection for them.
#pragma once

#include "platform/types.h"

namespace machine {

// I/O ports. A 16-bit write puts the low byte on `port` and the high byte on
// `port + 1`, as `out dx, ax` does on the ISA bus.
void port_out8(uint16_t port, uint8_t value);
void port_out16(uint16_t port, uint16_t value);
uint8_t port_in8(uint16_t port);

// Stores into the video memory window at segment A000h.
void video_store8(uint16_t offset, uint8_t value);
void video_store16(uint16_t offset, uint16_t value);

// BIOS interrupt 10h, function 00h (set video mode).
void bios_set_mode(uint8_t mode);

// Empties the BIOS keyboard buffer (interrupt 16h), so that no key typed
// during the intro is left for the program that runs next.
void bios_flush_keyboard();

// The program's own segments as DOS set them up: the PSP, and the stack
// segment with the stack pointer as the entry code had it (only the entry
// call's return address on the stack).
uint16_t psp_segment();
uint16_t stack_segment();
uint16_t stack_pointer();

// DOS interrupt 21h services.
// 4Ah: resize the memory block at `segment` to `paragraphs`. True on success.
bool dos_resize(uint16_t segment, uint16_t paragraphs);
// 48h: allocate `paragraphs`; on success stores the block's segment.
bool dos_allocate(uint16_t paragraphs, uint16_t& segment);
// 49h: free the block at `segment`.
void dos_free(uint16_t segment);
// 09h: write a "$"-terminated string to standard output.
void dos_write_string(const char* text);
// 4Ch: terminate with a return code. Does not return on DOS; a host front end
// that owns the process may return from it, and the core then returns too.
void dos_terminate(uint8_t code);

// Byte access to conventional memory outside the program's own segment
// (the allocated picture buffer), as segment:offset.
uint8_t far_load8(uint16_t segment, uint16_t offset);
void far_store8(uint16_t segment, uint16_t offset, uint8_t value);

// The processor's maskable-interrupt flag (cli / sti).
void interrupts_disable();
void interrupts_enable();

}  // namespace machine
