/* setjmp and longjmp for the maker's WebAssembly module, which libpng and
 * our libjpeg error handler report errors by, and which wasi-libc has not.
 * Compiled with -mllvm -enable-emscripten-sjlj, clang-14 turns each setjmp
 * into a call of saveSetjmp, each call that may longjmp from a function that
 * set one into a call through the page's invoke_* imports (make.js), and
 * longjmp into emscripten_longjmp (sjlj.c): the page throws, the invoke that
 * set the jump catches it, and the function takes the setjmp's second
 * return. A jmp_buf holds the jump's id. */
#ifndef INTRO_WASM_SETJMP_H
#define INTRO_WASM_SETJMP_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    unsigned long id;
    unsigned long unused[3];
} jmp_buf[1];

__attribute__((returns_twice)) int setjmp(jmp_buf env);
__attribute__((noreturn)) void longjmp(jmp_buf env, int value);

#ifdef __cplusplus
}
#endif

#endif
