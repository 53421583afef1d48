// Program control: start-up, the frame loop and exit.
#pragma once

#include "platform/types.h"

// The whole program: start-up, one frame per display refresh until Esc, exit.
// A C name, so that the DOS entry code calls it without knowing the mangling.
extern "C" void intro_main();

// The same sequence in three steps, for a front end that owns the clock:
// intro_main is exactly
//   intro_start(); while (!intro_step()) {} intro_exit();
void intro_start();
// One turn of the frame loop: wait for the end of a vertical retrace, move
// the wave and the typewriter, sample the keyboard port. True when the sample
// found the Esc make code.
bool intro_step();
void intro_exit();

// Gives all memory above the program's stack back to DOS.
void shrink_memory();
// The paragraphs shrink_memory keeps: PSP, image and stack, up to the stack's top.
uint16_t kept_paragraphs(uint16_t psp, uint16_t stack_segment, uint16_t stack_pointer);

// Resets every state variable (intro/intro_state.h) to its stored initial
// value, for a host that runs the intro more than once in one process.
void reset_intro_state();
