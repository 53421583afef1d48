# What a packager's `cmake --install build --prefix P` installs, and the
# Debian package `cpack -G DEB` makes of the same files:
#
#   P/bin/                 bbs-intro, intro-term, intro-make, intro-record, those of them
#                          the parts that are on build (install() beside each
#                          target)
#   P/share/man/man1/      their man pages, written by help2man from what
#                          each program's --help prints, at build time
#   P/share/bbs-intro/     INTRO.EXE, and web/: the folder the build writes
#                          the intro's page and the maker page into
#   P/share/doc/bbs-intro/ changelog.Debian.gz (the package only)
#
# No file may be one a Debian package ships too (tests/install checks the
# package against the archive's Contents): the window program is
# bbs-intro, not "intro", whose man page Debian's manpages has.
#
# The converters in tools/ (intro-iff, intro-textconv, intro-mzexe,
# intro-stack, intro-stock, intro-logo) stay in the build tree: they are
# steps of this build, and intro-textconv's default font is a path in the
# source tree. intro-make carries INTRO.EXE and the page inside it, so
# nothing installed reads the build tree.
include(GNUInstallDirs)
set(INTRO_PACKAGE_NAME bbs-intro)
set(INTRO_DATA_DESTINATION ${CMAKE_INSTALL_DATADIR}/${INTRO_PACKAGE_NAME})
# Each program with the one line its man page's NAME gives it.
set(man_summary_bbs-intro "the VeLMoRaNTH BBS intro in a window")
set(man_summary_intro-term "the VeLMoRaNTH BBS intro in a terminal, or as a BBS door")
set(man_summary_intro-make "make a board's own INTRO.EXE from a ready one")
set(man_summary_intro-record "record the intro's frames, without a window")
set(INTRO_PROGRAMS "")
foreach(program bbs-intro intro-term intro-make intro-record)
  if(TARGET ${program})
    list(APPEND INTRO_PROGRAMS ${program})
  endif()
endforeach()

if(INTRO_EXE)
  install(FILES ${INTRO_EXE} DESTINATION ${INTRO_DATA_DESTINATION})
endif()
# The folder as the build leaves it, whatever files the pages grow.
if(TARGET intro_web)
  get_target_property(web_dir intro_web INTRO_WEB_DIR)
  install(DIRECTORY ${web_dir}/ DESTINATION ${INTRO_DATA_DESTINATION}/web
          FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()

# --- Man pages ---------------------------------------------------------------------
# help2man runs each built program's --help (through help2man_input.sh, which
# puts its usage lines in the form help2man takes a synopsis from), so a page
# can't say other than the program does. NAME, FILES and SEE ALSO, which
# --help has no place for, come from the lines below.
find_program(INTRO_HELP2MAN help2man)
if(INTRO_HELP2MAN)
  set(man_dir ${CMAKE_BINARY_DIR}/man)
  set(man_pages "")
  foreach(program ${INTRO_PROGRAMS})
    set(see_also ${INTRO_PROGRAMS})
    list(REMOVE_ITEM see_also ${program})
    list(TRANSFORM see_also APPEND " (1)")
    list(TRANSFORM see_also PREPEND ".BR ")
    list(JOIN see_also ",\n" see_also)
    set(include ${man_dir}/${program}.h2m)
    file(CONFIGURE OUTPUT ${include} @ONLY CONTENT "[NAME]
${program} \\- ${man_summary_${program}}
[FILES]
Under the installation prefix (\\fI/usr\\fR for the Debian package):
.TP
.I ${INTRO_DATA_DESTINATION}/INTRO.EXE
The stock intro, the MS-DOS program.
.TP
.I ${INTRO_DATA_DESTINATION}/web/
The intro's web page (\\fIindex.html\\fR) and the maker page
(\\fImake.html\\fR): serve the folder with any static web server. Beside
them, each in one file that works opened from disk too: \\fIintro.html\\fR,
the intro, and \\fImaker.html\\fR, the maker.
[SEE ALSO]
${see_also}
")
    set(page ${man_dir}/${program}.1)
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E env INTRO_HELP_PROGRAM=$<TARGET_FILE:${program}>
              ${INTRO_HELP2MAN} --no-info --section=1
              "--source=${INTRO_PACKAGE_NAME} ${PROJECT_VERSION}"
              --version-string=${PROJECT_VERSION}
              --include=${include} --output=${page}
              ${CMAKE_SOURCE_DIR}/cmake/help2man_input.sh
      DEPENDS ${program} ${include} ${CMAKE_SOURCE_DIR}/cmake/help2man_input.sh
      COMMENT "Writing the man page of ${program} from its --help"
      VERBATIM)
    list(APPEND man_pages ${page})
  endforeach()
  add_custom_target(intro_man_pages ALL DEPENDS ${man_pages})
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "help2man not found (Debian package help2man): no man pages are installed")
endif()

# --- The Debian package -------------------------------------------------------------
set(INTRO_PACKAGE_MAINTAINER "VeLMoRaNTH BBS intro maintainers <intro@velmoranth.invalid>"
    CACHE STRING "The Maintainer of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${INTRO_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "VeLMoRaNTH BBS")
set(CPACK_PACKAGE_CONTACT ${INTRO_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "1994-style VGA BBS intro, and the tools to make a board's own")
set(CPACK_PACKAGE_DESCRIPTION
    "The VeLMoRaNTH dial-up bulletin board's advertisement intro: the board's logo
glides behind a moving split line while a framed panel types four pages of
text. It plays in a window (bbs-intro), in a terminal or as a BBS door
(intro-term), records its frames headless
(intro-record), and is installed as the MS-DOS program it was built as,
INTRO.EXE, and as a static web page.

intro-make turns INTRO.EXE into another board's own, with its pages, closing
message, logo, font and panel colours; the maker page does the same in a
browser.")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Depends from the libraries the programs link, by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# Debian keeps man pages gzipped; `cmake --install` leaves them as written.
# The same script adds the package's changelog.Debian.gz.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/package_gzip_man.cmake)
execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} log -1 --format=%aD
                OUTPUT_VARIABLE CPACK_INTRO_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET)
if(NOT CPACK_INTRO_CHANGELOG_DATE)
  set(CPACK_INTRO_CHANGELOG_DATE "Fri, 01 Jan 2027 00:00:00 +0000")
endif()
include(CPack)
