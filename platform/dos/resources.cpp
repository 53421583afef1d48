// The resources INTRO.EXE shows, bound at start-up from the table that dos.ld
// places last in the image, so that intro-make can replace them.
#include "resources/resources.h"
#include "resources/table.h"

extern "C" void dos_bind_resources() {
    // The table's contents are what the compiler linked in, and with
    // link-time optimisation it could read the offsets at build time and put
    // them into the code. Passed through an empty asm, the table is only an
    // address: the code reads the offsets from the segment, where intro-make
    // may have written others.
    const uint8_t* table = stock_resource_region;
    asm("" : "+r"(table));
    resource_table::bind_own(table);
}
