/* INTRO.EXE's one segment: code, read-only data, data, uninitialised data
   and the stack, at offsets from 0 of the segment that CS, DS, ES and SS all
   hold. The flat binary holds everything up to the end of .data; .bss and the
   stack are memory the executable's header asks DOS for beyond it. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

STACK_SIZE = 512;

SECTIONS
{
    . = 0;
    .text : {
        __text_start = .;
        KEEP(*(.text.entry))
        *(.text .text.*)
        __text_end = .;
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    __load_end = .;
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*) *(COMMON)
        __bss_end = .;
    }
    /* The stack begins on a paragraph boundary, so that DOS's resize to
       (SS - PSP) + SP / 16 + 1 paragraphs ends exactly at its top. */
    . = ALIGN(16);
    __stack_bottom = .;
    __stack_top = __stack_bottom + STACK_SIZE;

    /* Static constructors would need running before intro_main; the core
       has none, and nothing here runs them. */
    .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
    ASSERT(SIZEOF(.init_array) == 0, "INTRO.EXE: static constructors are not run")
    ASSERT(__stack_top <= 0x10000, "INTRO.EXE: code, data and stack exceed one 64 KiB segment")

    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.fini_array*) *(.dtors*) }
}
