# The Debian package: `cmake --build build --target package` makes
# tavinlib_<version>_<arch>.deb with CPack's DEB generator. It holds the
# module in the multiarch library directory, the default message file beside
# it, the manual page, the README and the examples, and the system profile's
# directory /etc/ktx, which the host fills on the first write.

# The system profile lives in /etc/ktx whatever the prefix, so only the
# package (prefix /usr) makes its directory; `cmake --install` into
# /usr/local leaves /etc alone.
set(TAVIN_RELEASE_DATE "December 2026")
set(TAVIN_MAINTAINER "The TAVINLIB developers <developers@tavinlib.invalid>"
    CACHE STRING "The package's maintainer, as name <address>")

install(CODE [[
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    file(MAKE_DIRECTORY "$ENV{DESTDIR}/etc/ktx")
  endif()
]])

set(TAVIN_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tavinlib)
install(FILES README.md docs/reference.md DESTINATION ${TAVIN_DOC_DIR})
install(DIRECTORY examples/ DESTINATION ${TAVIN_DOC_DIR}/examples
        FILES_MATCHING PATTERN "*.rexx")
install(FILES packaging/copyright DESTINATION ${TAVIN_DOC_DIR})
install(FILES packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME tavinlib)

# Debian keeps changelogs and manual pages compressed, without a time stamp
# in the gzip header so that two builds give the same bytes.
find_program(GZIP gzip REQUIRED)
configure_file(packaging/changelog ${PROJECT_BINARY_DIR}/changelog @ONLY)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
  COMMAND ${GZIP} -9nf -k ${PROJECT_BINARY_DIR}/changelog
  DEPENDS ${PROJECT_BINARY_DIR}/changelog)
add_custom_target(tavin_changelog ALL
                  DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz
        DESTINATION ${TAVIN_DOC_DIR})

# The manual page tavinlib(7) is made from the function reference when pandoc
# is there (the package build installs it); it is never kept in the sources.
# The reference's title becomes the page's title and its sections the page's,
# after the NAME section that whatis and apropos read.
find_program(PANDOC pandoc)
if(PANDOC)
  set(TAVIN_MANPAGE ${PROJECT_BINARY_DIR}/tavinlib.7)
  add_custom_command(
    OUTPUT ${TAVIN_MANPAGE} ${TAVIN_MANPAGE}.gz
    COMMAND ${PANDOC} --standalone --from markdown --to man
            --shift-heading-level-by=-1
            --metadata title=TAVINLIB --metadata section=7
            --metadata "header=TAVINLIB functions for REXX"
            --metadata "footer=tavinlib ${PROJECT_VERSION}"
            --metadata "date=${TAVIN_RELEASE_DATE}"
            --output ${TAVIN_MANPAGE}
            ${PROJECT_SOURCE_DIR}/packaging/manpage-name.md
            ${PROJECT_SOURCE_DIR}/docs/reference.md
    COMMAND ${GZIP} -9nf -k ${TAVIN_MANPAGE}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/manpage-name.md
            ${PROJECT_SOURCE_DIR}/docs/reference.md)
  add_custom_target(tavin_manpage ALL DEPENDS ${TAVIN_MANPAGE}.gz)
  install(FILES ${TAVIN_MANPAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man7)
else()
  message(STATUS "pandoc not found: the manual page tavinlib(7) is not made")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavinlib)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "${TAVIN_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "system functions for REXX programs, with the KTX host")
set(CPACK_PACKAGE_DESCRIPTION
"TAVINLIB gives REXX programs run by Regina 31 system functions: file
trees, text search, extended attributes, drives, profiles, system
information, named pipes, messages, screen and keyboard, and objects on
the freedesktop.org desktop. The KTX host beneath it builds drive letters,
case-insensitive names, file attributes and profiles on Linux services.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION interpreters)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS regina-rexx)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
# dpkg's ldconfig trigger refreshes the loader's cache; the package's own
# maintainer scripts stand in for the ones CPack would write to call
# ldconfig directly, which Debian no longer wants.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/triggers
    ${PROJECT_SOURCE_DIR}/packaging/postinst
    ${PROJECT_SOURCE_DIR}/packaging/postrm)
set(CPACK_STRIP_FILES ON)
include(CPack)
