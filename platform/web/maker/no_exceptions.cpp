// libc++ for wasm32 is built without exceptions, and the shared code is
// compiled with -fignore-exceptions; a throw left in it (an IFF picture of
// the wrong size, which nothing in the modules builds) ends the module.
// Both of the maker's modules link this.
#include <cstdlib>

extern "C" void* __cxa_allocate_exception(std::size_t size) {
    return std::malloc(size);
}
extern "C" [[noreturn]] void __cxa_throw(void*, void*, void (*)(void*)) {
    std::abort();
}
