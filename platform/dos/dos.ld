/* INTRO.EXE's one segment: code, read-only data, data, uninitialised data,
   the resources and the stack, at offsets from 0 of the segment that CS, DS,
   ES and SS all hold. The flat binary holds everything up to the end of the
   resources; the stack is memory the executable's header asks DOS for beyond
   it. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* SEGMENT_SIZE and STACK_SIZE come from the build (--defsym), which takes
   them from resources/executable.h, where every reader and writer of the
   EXE finds them. */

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
    /* The uninitialised data is stored in the image as zeros, so that the
       resource region can follow it: a tool that replaces the resources
       moves nothing the code refers to. */
    .data : {
        *(.data .data.*)
        *(.bss .bss.*) *(COMMON)
    }
    /* The resource table and the resources after it (resources/table.h), last
       in the image, so that a resource of another size moves only the stack. */
    . = ALIGN(16);
    .resources : {
        __resource_table = .;
        KEEP(*(.resources))
    }
    __load_end = .;
    /* Nothing uninitialised lies beyond the image (the header's writer,
       intro-mzexe, reads this): only the stack. */
    __bss_end = .;
    /* The stack begins on a paragraph boundary, so that DOS's resize to
       (SS - PSP) + SP / 16 + 1 paragraphs ends exactly at its top. */
    . = ALIGN(16);
    __stack_bottom = .;
    __stack_top = __stack_bottom + STACK_SIZE;

    /* Static constructors would need running before intro_main; the core
       has none, and nothing here runs them. */
    .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
    ASSERT(SIZEOF(.init_array) == 0, "INTRO.EXE: static constructors are not run")
    ASSERT(__stack_top <= SEGMENT_SIZE, "INTRO.EXE: code, data and stack exceed one 64 KiB segment")

    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.fini_array*) *(.dtors*) }
}
