/* The runtime of clang-14's Emscripten-style setjmp and longjmp (setjmp.h
 * says how they work), as Emscripten's own C library had it for that
 * compiler: the jumps set in a function call are kept in a table the
 * compiler allocates, of (id, label) pairs, the label telling the compiler's
 * code where to go on. */
#include <stdint.h>
#include <stdlib.h>

/* The jump in flight: its jmp_buf (0: none) and the value for setjmp. */
uintptr_t __THREW__ = 0;
int __threwValue = 0;

static uint32_t temp_ret0;
static uint32_t last_id;

uint32_t getTempRet0(void) {
    return temp_ret0;
}

void setTempRet0(uint32_t value) {
    temp_ret0 = value;
}

typedef struct {
    uint32_t id;
    uint32_t label;
} Entry;

/* The page's: throws, to unwind to the invoke that set the jump. */
__attribute__((import_module("env"), import_name("intro_throw_longjmp"), noreturn)) void
intro_throw_longjmp(void);

Entry* saveSetjmp(uint32_t* env, uint32_t label, Entry* table, uint32_t size) {
    *env = ++last_id;
    for (uint32_t i = 0; i < size; ++i)
        if (table[i].id == 0) {
            table[i].id = *env;
            table[i].label = label;
            table[i + 1].id = 0;
            setTempRet0(size);
            return table;
        }
    /* The compiler's table is full: twice the entries, and the one after. */
    size *= 2;
    Entry* grown = (Entry*)realloc(table, sizeof(Entry) * (size + 1));
    if (grown == NULL) abort();
    for (uint32_t i = 0; i < size; ++i)
        if (grown[i].id == 0) {
            grown[i].id = *env;
            grown[i].label = label;
            grown[i + 1].id = 0;
            break;
        }
    setTempRet0(size);
    return grown;
}

uint32_t testSetjmp(uint32_t id, Entry* table, uint32_t size) {
    for (uint32_t i = 0; i < size && table[i].id != 0; ++i)
        if (table[i].id == id) return table[i].label;
    return 0;
}

void emscripten_longjmp(uint32_t* env, int value) {
    if (__THREW__ == 0) {
        __THREW__ = (uintptr_t)env;
        __threwValue = value != 0 ? value : 1;
    }
    intro_throw_longjmp();
}
