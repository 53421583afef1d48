// Program control: start-up, the frame loop and exit.
#pragma once

#include "platform/types.h"

// The whole program: start-up, one frame per display refresh until Esc, exit.
void intro_main();

// The same sequence in three steps, for a front end that owns the clock and
// calls wait_retrace itself between frames: intro_main is exactly
//   intro_start(); do wait_retrace(); while (!intro_frame()); intro_exit();
void intro_start();
// One frame's work after the retrace; true when the keyboard port held the
// Esc make code at the frame's sample.
bool intro_frame();
void intro_exit();

// Gives all memory above the program's stack back to DOS.
void shrink_memory();
// The paragraphs shrink_memory keeps: PSP, image and stack, up to the stack's top.
uint16_t kept_paragraphs(uint16_t psp, uint16_t stack_segment, uint16_t stack_pointer);

// Resets every state variable to its stored initial value, for a host that
// runs the intro more than once in one process.
void reset_intro_state();
