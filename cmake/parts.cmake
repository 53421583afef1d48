# The parts a packager can leave out, each ON by default, and what each
# needs. A part that is on never builds less because something is missing:
# configure stops with one line naming the Debian package to install (or the
# option that turns the part off).
#
#   INTRO_DOS     INTRO.EXE, and intro-make, which carries it (GCC's 16-bit
#                 code; giflib, libjpeg-turbo, libimagequant, minizip)
#   INTRO_WINDOW  bbs-intro, the intro in a window (SDL2)
#   INTRO_VIDEO   intro-record, the headless recorder, and its videos (FFmpeg,
#                 libwebp, libimagequant)
#   INTRO_WEB     the intro's page and the maker page (clang-14 for wasm32,
#                 node and npm, the C libraries' Debian sources)
#
# The core, the converters that store its resources, the terminal player and
# the tests are always built; so is what they need: libpng and zlib (the
# logo's PNG files, lib/png). The C libraries only some parts link
# are asked for only when those parts are on (intro_find_libraries below).
option(INTRO_DOS "Build INTRO.EXE and intro-make" ON)
option(INTRO_WINDOW "Build bbs-intro, the window (SDL2)" ON)
option(INTRO_VIDEO "Build intro-record and its videos (FFmpeg, libwebp)" ON)
option(INTRO_WEB "Build the intro's page and the maker page (clang-14, node)" ON)

# Stops configure unless `found`: "PART=ON needs WHAT (Debian package
# PACKAGE); install it or configure with -DPART=OFF". PART is empty for what
# every build needs. (The message's leading space keeps CMake from wrapping
# it: the reason stays one line.)
function(intro_need part found what package)
  if(found)
    return()
  endif()
  if(part)
    message(FATAL_ERROR " ${part}=ON needs ${what} (Debian package ${package}): "
                        "install it, or configure with -D${part}=OFF")
  endif()
  message(FATAL_ERROR " the build needs ${what} (Debian package ${package})")
endfunction()

# The same for a program found into VAR, which must exist: NAME is the
# program looked for.
function(intro_need_program part var name package)
  set(found FALSE)
  if(${var} AND EXISTS "${${var}}")
    set(found TRUE)
  endif()
  intro_need(${part} ${found} ${name} ${package})
endfunction()

# The summary configure prints: what the parts that are on build.
set(INTRO_BUILDS "" CACHE INTERNAL "")
function(intro_builds what)
  set(INTRO_BUILDS ${INTRO_BUILDS} ${what} CACHE INTERNAL "")
endfunction()
set(INTRO_BUILDS "the core and its tests" CACHE INTERNAL "")
function(intro_summary)
  string(REPLACE ";" ", " builds "${INTRO_BUILDS}")
  set(left_out "")
  foreach(part INTRO_DOS INTRO_WINDOW INTRO_VIDEO INTRO_WEB)
    if(NOT ${part})
      list(APPEND left_out ${part})
    endif()
  endforeach()
  message(STATUS "Building: ${builds}")
  if(left_out)
    string(REPLACE ";" ", " left_out "${left_out}")
    message(STATUS "Left out: ${left_out} (OFF)")
  endif()
endfunction()

# The C libraries lib/ links, for the parts that are on. Also tells lib/
# which of its folders to build (lib/CMakeLists.txt):
#   every build        libpng, zlib: lib/png, the logo's PNG files
#   INTRO_DOS          intro-make's flow (INTRO_LIB_MAKER): giflib and
#                      libjpeg-turbo, its picture decoders (lib/gif's
#                      reader, lib/decode);
#                      libimagequant, its colour reduction (lib/maker);
#                      minizip, its ZIP writer (lib/filearea)
#   INTRO_VIDEO        the recorder's animated GIFs (INTRO_LIB_GIF):
#                      libimagequant (lib/gif's writer)
# pkg-config finds several of them, and the benchmarks' optional ones.
macro(intro_find_libraries)
  find_package(PkgConfig)
  intro_need("" "${PKG_CONFIG_FOUND}" pkg-config pkg-config)
  find_package(ZLIB)
  intro_need("" "${ZLIB_FOUND}" zlib zlib1g-dev)
  find_package(PNG)
  intro_need("" "${PNG_FOUND}" libpng libpng-dev)
  set(INTRO_LIB_MAKER ${INTRO_DOS})
  set(INTRO_LIB_GIF ${INTRO_VIDEO})
  if(INTRO_LIB_MAKER)
    find_package(GIF)
    intro_need(INTRO_DOS "${GIF_FOUND}" giflib libgif-dev)
    pkg_check_modules(LIBJPEG libjpeg)
    intro_need(INTRO_DOS "${LIBJPEG_FOUND}" libjpeg-turbo libjpeg62-turbo-dev)
    pkg_check_modules(MINIZIP IMPORTED_TARGET GLOBAL minizip)
    intro_need(INTRO_DOS "${MINIZIP_FOUND}" minizip libminizip-dev)
  endif()
  if(INTRO_LIB_MAKER OR INTRO_LIB_GIF)
    pkg_check_modules(IMAGEQUANT IMPORTED_TARGET imagequant)
    if(INTRO_LIB_MAKER)
      intro_need(INTRO_DOS "${IMAGEQUANT_FOUND}" libimagequant libimagequant-dev)
    else()
      intro_need(INTRO_VIDEO "${IMAGEQUANT_FOUND}" libimagequant libimagequant-dev)
    endif()
  endif()
endmacro()
