# The portable core, named once for every build of it and every check on it:
# its folders, the two platform headers it may include, and the flags that
# keep it freestanding (no host headers: -nostdinc makes any attempt a
# compile error; no exceptions, RTTI, thread-safe statics or atexit).
# Included by the top-level build, the DOS and web builds, and the scripts
# that check the core.
set(INTRO_CORE_DIRS intro video picture panel resources)
set(INTRO_CORE_PLATFORM_HEADERS platform/types.h platform/services.h)
set(INTRO_FREESTANDING_FLAGS -ffreestanding -nostdinc -fno-exceptions -fno-rtti
    -fno-threadsafe-statics -fno-use-cxa-atexit)
