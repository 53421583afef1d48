# CPack runs this over the files it staged for the Debian package, before
# packing them: man pages are gzipped there, with -n so that the package's
# bytes don't depend on when it was made.
file(GLOB_RECURSE files LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(FILTER files INCLUDE REGEX "/share/man/man[1-9]/[^/]+\\.[1-9]$")
foreach(page ${files})
  execute_process(COMMAND gzip -9nf ${page} COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# Debian's policy wants a changelog.Debian.gz in every package's doc folder:
# one entry, of this version, dated by the commit it was built from.
set(doc "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}")
file(WRITE "${doc}/changelog.Debian" "${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}) unstable; urgency=medium

  * Built by cpack from the project's own build.

 -- ${CPACK_PACKAGE_CONTACT}  ${CPACK_INTRO_CHANGELOG_DATE}
")
execute_process(COMMAND gzip -9nf "${doc}/changelog.Debian" COMMAND_ERROR_IS_FATAL ANY)

# The package is not uploaded to Debian, so its first changelog entry has no
# ITP bug to close, which lintian asks of a first upload.
set(overrides "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides")
file(MAKE_DIRECTORY "${overrides}")
file(WRITE "${overrides}/${CPACK_PACKAGE_NAME}"
     "# Built outside Debian: no ITP bug to close.\n${CPACK_PACKAGE_NAME}: initial-upload-closes-no-bugs\n")
