# The C libraries a WebAssembly module of this project compiles from
# Debian's unpacked source packages (scripts/install-deps fetches them into
# /var/cache/intro-build-deps), so that the module gives the bytes the host's
# programs give with the installed libraries built from the same sources.
# Debian has no wasm32 build of any of them.
#
#   intro_wasm_libraries()
#
# in a project configured with cmake/wasi.cmake, after setting the source
# folders INTRO_IMAGEQUANT_DIR, INTRO_ZLIB_DIR, INTRO_LIBPNG_DIR,
# INTRO_GIFLIB_DIR, INTRO_LIBJPEG_DIR and INTRO_MINIZIP_DIR, defines each as
# a static library under the name the host's find modules give the installed
# one, so that lib/ links the same names in both builds:
#
#   PkgConfig::IMAGEQUANT  libimagequant, without OpenMP and SSE
#   ZLIB::ZLIB             zlib (without its gz* file functions)
#   PNG::PNG               libpng, with its prebuilt default configuration
#   GIF::GIF               giflib, decoder and encoder
#   JPEG::JPEG             libjpeg-turbo with the libjpeg 6.2 interface
#                          Debian's libjpeg62-turbo has, its C code in place
#                          of the SIMD code
#   PkgConfig::MINIZIP     minizip's ZIP writer
#
# libpng, and libjpeg through its error handler, report errors by setjmp and
# longjmp, which wasm32 has not: every C and C++ file of the project is
# compiled with clang's Emscripten-style lowering of them, whose runtime is
# platform/web/maker/sjlj (INTRO_WASM_SJLJ: link it into the module) and the
# page's invoke_* imports (make.js). The module then links with
# INTRO_WASM_SJLJ_LINK_OPTIONS.
#
# Each library is compiled as Debian builds it, at -O2 or -O3 with NDEBUG,
# its own warnings silenced.
macro(intro_wasm_libraries)
  set(sjlj_dir ${INTRO_ROOT}/platform/web/maker/sjlj)
  enable_language(ASM)
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:SHELL:-mllvm -enable-emscripten-sjlj>")
  include_directories(BEFORE SYSTEM ${sjlj_dir})
  add_library(intro_wasm_sjlj OBJECT ${sjlj_dir}/sjlj.c ${sjlj_dir}/stack.s)
  # The assembler is clang, given the C compiler's flags it has no use for.
  set_source_files_properties(${sjlj_dir}/stack.s PROPERTIES COMPILE_OPTIONS
                              -Wno-unused-command-line-argument)
  set(INTRO_WASM_SJLJ $<TARGET_OBJECTS:intro_wasm_sjlj>)
  # The invoke_* functions the lowering calls are the page's, named by the
  # signatures it needs; the page also takes the table they call into.
  set(INTRO_WASM_SJLJ_LINK_OPTIONS -Wl,--allow-undefined -Wl,--export-table
      -Wl,--export=intro_stack_save -Wl,--export=intro_stack_restore)

  # libimagequant as Debian builds it (-O3 -DNDEBUG), without OpenMP and the
  # SSE code paths, which wasm32 has not: natively, with or without either,
  # it gives the same palette and pixels. What did differ was the C
  # library's qsort (platform/web/maker/stable_qsort.c says why); the
  # maker's tests compare the EXEs with intro-make's.
  set(quant_sources blur.c kmeans.c libimagequant.c mediancut.c mempool.c nearest.c pam.c)
  list(TRANSFORM quant_sources PREPEND ${INTRO_IMAGEQUANT_DIR}/)
  add_library(intro_wasm_imagequant STATIC ${quant_sources}
              ${INTRO_ROOT}/platform/web/maker/stable_qsort.c)
  target_include_directories(intro_wasm_imagequant SYSTEM PUBLIC ${INTRO_IMAGEQUANT_DIR})
  target_compile_options(intro_wasm_imagequant PRIVATE -O3 -DNDEBUG -DUSE_SSE=0 -std=c99 -w)
  add_library(PkgConfig::IMAGEQUANT ALIAS intro_wasm_imagequant)

  # zlib
  set(zlib_sources adler32.c compress.c crc32.c deflate.c infback.c inffast.c inflate.c
      inftrees.c trees.c uncompr.c zutil.c)
  list(TRANSFORM zlib_sources PREPEND ${INTRO_ZLIB_DIR}/)
  add_library(intro_wasm_zlib STATIC ${zlib_sources})
  target_include_directories(intro_wasm_zlib SYSTEM PUBLIC ${INTRO_ZLIB_DIR})
  target_compile_options(intro_wasm_zlib PRIVATE -O3 -DNDEBUG -w)
  add_library(ZLIB::ZLIB ALIAS intro_wasm_zlib)

  # libpng: its configuration header as the release ships it.
  set(png_sources png.c pngerror.c pngget.c pngmem.c pngpread.c pngread.c pngrio.c pngrtran.c
      pngrutil.c pngset.c pngtrans.c pngwio.c pngwrite.c pngwtran.c pngwutil.c)
  list(TRANSFORM png_sources PREPEND ${INTRO_LIBPNG_DIR}/)
  set(png_config ${CMAKE_BINARY_DIR}/wasm_libraries/png)
  configure_file(${INTRO_LIBPNG_DIR}/scripts/pnglibconf.h.prebuilt ${png_config}/pnglibconf.h
                 COPYONLY)
  add_library(intro_wasm_png STATIC ${png_sources})
  target_include_directories(intro_wasm_png SYSTEM PUBLIC ${INTRO_LIBPNG_DIR} ${png_config})
  target_compile_options(intro_wasm_png PRIVATE -O2 -DNDEBUG -w)
  target_compile_definitions(intro_wasm_png PRIVATE PNG_ARM_NEON_OPT=0 PNG_INTEL_SSE_OPT=0
                             PNG_MIPS_MSA_OPT=0 PNG_POWERPC_VSX_OPT=0)
  target_link_libraries(intro_wasm_png PUBLIC intro_wasm_zlib)
  add_library(PNG::PNG ALIAS intro_wasm_png)

  # giflib
  set(gif_sources dgif_lib.c egif_lib.c gif_err.c gif_font.c gif_hash.c gifalloc.c
      openbsd-reallocarray.c quantize.c)
  list(TRANSFORM gif_sources PREPEND ${INTRO_GIFLIB_DIR}/)
  add_library(intro_wasm_gif STATIC ${gif_sources})
  target_include_directories(intro_wasm_gif SYSTEM PUBLIC ${INTRO_GIFLIB_DIR})
  target_compile_options(intro_wasm_gif PRIVATE -O2 -DNDEBUG -w)
  add_library(GIF::GIF ALIAS intro_wasm_gif)

  # libjpeg-turbo: its configuration headers as its CMake build writes them
  # for Debian's options (the 6.2 interface, arithmetic coding, memory
  # sources and destinations).
  set(jpeg_sources jcapimin.c jcapistd.c jccoefct.c jccolor.c jcdctmgr.c jchuff.c jcicc.c
      jcinit.c jcmainct.c jcmarker.c jcmaster.c jcomapi.c jcparam.c jcphuff.c jcprepct.c
      jcsample.c jctrans.c jdapimin.c jdapistd.c jdatadst.c jdatasrc.c jdcoefct.c jdcolor.c
      jddctmgr.c jdhuff.c jdicc.c jdinput.c jdmainct.c jdmarker.c jdmaster.c jdmerge.c
      jdphuff.c jdpostct.c jdsample.c jdtrans.c jerror.c jfdctflt.c jfdctfst.c jfdctint.c
      jidctflt.c jidctfst.c jidctint.c jidctred.c jquant1.c jquant2.c jutils.c jmemmgr.c
      jmemnobs.c jaricom.c jcarith.c jdarith.c jsimd_none.c)
  list(TRANSFORM jpeg_sources PREPEND ${INTRO_LIBJPEG_DIR}/)
  # The upstream version, from the folder's name (SOURCE-UPSTREAM-REVISION).
  get_filename_component(VERSION ${INTRO_LIBJPEG_DIR} NAME)
  string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" VERSION ${VERSION})
  string(REPLACE "." ";" parts ${VERSION})
  list(GET parts 0 major)
  list(GET parts 1 minor)
  list(GET parts 2 patch)
  math(EXPR LIBJPEG_TURBO_VERSION_NUMBER "${major} * 1000000 + ${minor} * 1000 + ${patch}")
  set(JPEG_LIB_VERSION 62)
  set(C_ARITH_CODING_SUPPORTED 1)
  set(D_ARITH_CODING_SUPPORTED 1)
  set(MEM_SRCDST_SUPPORTED 1)
  set(WITH_SIMD 0)
  set(BITS_IN_JSAMPLE 8)
  set(RIGHT_SHIFT_IS_UNSIGNED 0)
  set(BUILD "wasm32")
  set(INLINE "__inline__ __attribute__((always_inline))")
  set(THREAD_LOCAL "")
  set(CMAKE_PROJECT_NAME "libjpeg-turbo")
  set(SIZE_T 4)
  set(HAVE_BUILTIN_CTZL 1)
  set(HAVE_INTRIN_H 0)
  set(COPYRIGHT_YEAR "1991-2023")
  set(jpeg_config ${CMAKE_BINARY_DIR}/wasm_libraries/jpeg)
  configure_file(${INTRO_LIBJPEG_DIR}/jconfig.h.in ${jpeg_config}/jconfig.h)
  configure_file(${INTRO_LIBJPEG_DIR}/jconfigint.h.in ${jpeg_config}/jconfigint.h)
  configure_file(${INTRO_LIBJPEG_DIR}/jversion.h.in ${jpeg_config}/jversion.h)
  add_library(intro_wasm_jpeg STATIC ${jpeg_sources})
  target_include_directories(intro_wasm_jpeg SYSTEM PUBLIC ${INTRO_LIBJPEG_DIR} ${jpeg_config})
  target_compile_options(intro_wasm_jpeg PRIVATE -O3 -DNDEBUG -w)
  add_library(JPEG::JPEG ALIAS intro_wasm_jpeg)

  # minizip's ZIP writer, without 64-bit file offsets or encryption.
  add_library(intro_wasm_minizip STATIC ${INTRO_MINIZIP_DIR}/zip.c ${INTRO_MINIZIP_DIR}/ioapi.c)
  target_include_directories(intro_wasm_minizip SYSTEM PUBLIC ${INTRO_MINIZIP_DIR})
  target_link_libraries(intro_wasm_minizip PUBLIC intro_wasm_zlib)
  target_compile_options(intro_wasm_minizip PRIVATE -O2 -DNDEBUG -DIOAPI_NO_64 -DNOCRYPT -w)
  add_library(PkgConfig::MINIZIP ALIAS intro_wasm_minizip)
endmacro()
