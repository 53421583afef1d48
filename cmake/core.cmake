# The portable core, named once for every build of it and every check on it:
# its folders and sources, the two platform headers it may include, and the
# flags that keep it freestanding (no host headers: -nostdinc makes any
# attempt a compile error; no exceptions, RTTI, thread-safe statics or
# atexit). Included by the top-level build, the DOS and web builds, the
# fuzzers' script and the checks on the core.
set(INTRO_CORE_DIRS intro video picture panel resources)
set(INTRO_CORE_PLATFORM_HEADERS platform/types.h platform/services.h)
# Relative to the repository's root; intro_core_paths() makes them absolute.
# In this order INTRO.EXE's linker lays the code out.
set(INTRO_CORE_FILES
    intro/intro_main.cpp
    panel/panel.cpp
    panel/typer.cpp
    picture/picture.cpp
    resources/table.cpp
    video/unchained.cpp
    video/wave.cpp)
set(INTRO_FREESTANDING_FLAGS -ffreestanding -nostdinc -fno-exceptions -fno-rtti
    -fno-threadsafe-statics -fno-use-cxa-atexit)

# OUT: the core's sources as absolute paths under ROOT.
function(intro_core_paths root out)
  list(TRANSFORM INTRO_CORE_FILES PREPEND ${root}/ OUTPUT_VARIABLE paths)
  set(${out} ${paths} PARENT_SCOPE)
endfunction()
