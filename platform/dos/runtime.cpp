// The two C library routines the compiler may call on its own, for structure
// copies and clears. Written with string instructions so that the compiler
// can't turn them back into calls to themselves. ES equals DS throughout.
#include "platform/types.h"

extern "C" {

void* memcpy(void* destination, const void* source, uint32_t count) {
    void* d = destination;
    asm volatile("rep movsb" : "+D"(d), "+S"(source), "+c"(count) : : "memory");
    return destination;
}

void* memset(void* destination, int value, uint32_t count) {
    void* d = destination;
    asm volatile("rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
    return destination;
}
}
