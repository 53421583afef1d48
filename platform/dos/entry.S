// Entry point of INTRO.EXE.
//
// DOS starts the program with CS:IP and SS:SP from the executable's header,
// which puts code, data and the 512-byte stack in one segment: CS = SS, SP at
// the top of the stack. DS and ES still hold the PSP.
//
// The compiled code is real-mode code with 32-bit registers: it keeps values
// in their upper halves, addresses its stack frame through ESP, and calls and
// returns with 32-bit return addresses.

    .code16
    .section .text.entry, "ax"
    .globl _start
_start:
    cld
    movw    %ds, %ax                // the PSP
    movw    %cs, %dx
    movw    %dx, %ds                // the program's own segment is the data
    movw    %dx, %es                // segment; rep movs/stos need ES = DS
    movw    %ax, dos_psp_segment
    movw    %sp, dos_entry_stack_pointer
    movzwl  %sp, %esp               // addresses through ESP need its upper half 0

    // The uninitialised data needs no clearing: the image holds it as zeros.
    // The resources are found through the program's own table.
    calll   dos_bind_resources

    calll   intro_main

    // intro_main ends the process itself; should it ever return, leave too.
    movw    $0x4C00, %ax
    int     $0x21

    // In initialised data: the entry code sets them before anything else runs.
    .section .data.startup, "aw"
    .globl dos_psp_segment, dos_entry_stack_pointer
    .balign 2
dos_psp_segment:
    .word 0
dos_entry_stack_pointer:
    .word 0

    // No executable stack is asked for.
    .section .note.GNU-stack, "", @progbits
