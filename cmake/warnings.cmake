# The warnings every C++ build of the project turns on, the host build and
# both wasm modules; INTRO_WERROR makes them errors. The DOS build keeps
# its own short list (platform/dos/CMakeLists.txt): its objects are compiled
# by custom commands, outside any target.
set(INTRO_WARNINGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused
    -Woverloaded-virtual -Wpedantic -Wdouble-promotion -Wformat=2
    -Wimplicit-fallthrough)
if(INTRO_WERROR)
  list(APPEND INTRO_WARNINGS -Werror)
endif()
