# Cross-compiling to bare 32-bit WebAssembly with Debian's clang-14 and
# wasm-ld-14: no C library, no C++ runtime, no start-up code. Everything the
# module needs is in its own sources.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)

find_program(CMAKE_CXX_COMPILER NAMES clang++-14 clang-14 REQUIRED)
find_program(CMAKE_LINKER NAMES wasm-ld-14 REQUIRED)
set(CMAKE_CXX_COMPILER_TARGET wasm32)

# The freestanding flags come from the core's own list (cmake/core.cmake),
# which the module's build applies to everything it compiles.
# The compiler can't link a test program without start-up code, so its checks
# stop at an object file.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# Link with wasm-ld itself rather than through the compiler driver, which would
# look for a C library and crt files.
set(CMAKE_CXX_LINK_EXECUTABLE "<CMAKE_LINKER> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
