# Where the maker module's C libraries come from: Debian's unpacked source
# packages in /var/cache/intro-build-deps, which scripts/install-deps
# fetches, each in SOURCE-VERSION, VERSION the source package's full Debian
# version (without an epoch, as Debian's file names write it).
#
#   intro_wasm_sources()
#
# sets, for each library, INTRO_<LIB>_DIR (the folder the module compiles),
# INTRO_<LIB>_HOST (what this machine has installed: "libpng1.6
# 1.6.39-2+deb12u6") and INTRO_<LIB>_SOURCE (what the folder holds), with
# LIB one of IMAGEQUANT ZLIB LIBPNG GIFLIB LIBJPEG MINIZIP. The folder holds
# the installed revision when the archive had its source; otherwise the
# latest revision of the same upstream version install-deps could fetch,
# which configure says, and which tests/conformance proves decodes alike.
# Configure stops when there is none.
set(INTRO_WASM_SOURCE_CACHE /var/cache/intro-build-deps)
function(intro_wasm_sources)
  find_program(INTRO_DPKG_QUERY dpkg-query)
  intro_need_program(INTRO_WEB INTRO_DPKG_QUERY dpkg-query dpkg)
  foreach(entry IMAGEQUANT:libimagequant:libimagequant-dev:libimagequant.c
      ZLIB:zlib:zlib1g-dev:inflate.c LIBPNG:libpng1.6:libpng-dev:png.c
      GIFLIB:giflib:libgif-dev:dgif_lib.c LIBJPEG:libjpeg-turbo:libjpeg62-turbo-dev:jdapimin.c
      MINIZIP:minizip:libminizip-dev:zip.c)
    string(REPLACE ":" ";" entry ${entry})
    list(GET entry 0 lib)
    list(GET entry 1 source)
    list(GET entry 2 dev)
    list(GET entry 3 marker)
    # Older builds kept a folder of the upstream version here.
    unset(INTRO_${lib}_DIR CACHE)
    execute_process(COMMAND ${INTRO_DPKG_QUERY} -W -f=\${source:Version} ${dev}
                    OUTPUT_VARIABLE version ERROR_QUIET RESULT_VARIABLE failed)
    if(failed OR version STREQUAL "")
      intro_need(INTRO_WEB FALSE "${dev}, whose source the maker module compiles" ${dev})
    endif()
    string(REGEX REPLACE "^[0-9]+:" "" version "${version}")
    set(dir ${INTRO_WASM_SOURCE_CACHE}/${source}-${version})
    set(got ${version})
    if(NOT EXISTS ${dir}/${marker})
      string(REGEX REPLACE "-[^-]*$" "" upstream "${version}")
      file(GLOB candidates LIST_DIRECTORIES true ${INTRO_WASM_SOURCE_CACHE}/${source}-${upstream}-*)
      set(dir "")
      foreach(candidate ${candidates})
        if(EXISTS ${candidate}/${marker})
          string(REGEX REPLACE "^.*/${source}-" "" candidate_version "${candidate}")
          execute_process(COMMAND dpkg --compare-versions ${candidate_version} gt ${got}
                          RESULT_VARIABLE older)
          if(dir STREQUAL "" OR older EQUAL 0)
            set(dir ${candidate})
            set(got ${candidate_version})
          endif()
        endif()
      endforeach()
      if(dir STREQUAL "")
        message(FATAL_ERROR " INTRO_WEB=ON needs the source of ${source} ${version} in "
                            "${INTRO_WASM_SOURCE_CACHE} (run scripts/install-deps, or configure "
                            "with -DINTRO_WEB=OFF)")
      endif()
      message(STATUS "The maker module compiles ${source} ${got}; ${dev} ${version} is installed "
                     "(the archive had not its source): tests/conformance compares their decoding")
    endif()
    set(INTRO_${lib}_DIR ${dir} PARENT_SCOPE)
    # (for tests/conformance too)
    set(INTRO_${lib}_HOST "${source} ${version}" CACHE INTERNAL "")
    set(INTRO_${lib}_SOURCE "${source} ${got}" CACHE INTERNAL "")
  endforeach()
endfunction()
