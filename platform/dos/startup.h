// What the entry code (entry.S) records before it calls intro_main.
#pragma once

#include "platform/types.h"

extern "C" {
// DS as DOS handed it over: the program segment prefix.
extern uint16_t dos_psp_segment;
// SP as the executable's header set it, before the entry code pushed anything.
extern uint16_t dos_entry_stack_pointer;
}
