# The Debian package: `cmake --build build --target package` makes
# tavinlib_<version>_<arch>.deb with CPack's DEB generator. It holds the
# module in the multiarch library directory, the tavin command, the default
# message file, the manual pages, the README, the reference and the
# examples. The system profile's directory /etc/ktx is made by postinst and
# is not the package's own file, so that a system profile in it is kept on
# removal and goes on purge without dpkg warning of a directory not empty.
#
# More files for the package: a manual page is one tavin_man_page() call, a
# document one tavin_gzipped_doc() call; a file that only the package may
# install (under /usr, never /usr/local) one tavin_package_file() call.
set(TAVIN_RELEASE_DATE "December 2026")
set(TAVIN_MAINTAINER "The TAVINLIB developers <developers@tavinlib.invalid>"
    CACHE STRING "The package's maintainer, as name <address>")
set(TAVIN_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tavinlib)
find_program(GZIP gzip REQUIRED)

# Installs SOURCE (a file of the build or source tree) into
# ${TAVIN_DOC_DIR} as NAME.gz. Debian keeps documents compressed, made
# without a time stamp in the gzip header so that two builds give the same
# bytes.
function(tavin_gzipped_doc source name)
  set(copy ${PROJECT_BINARY_DIR}/doc/${name})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND ${GZIP} -9nf ${copy}
    DEPENDS ${source})
  string(MAKE_C_IDENTIFIER ${name} id)
  add_custom_target(tavin_doc_${id} ALL DEPENDS ${copy}.gz)
  install(FILES ${copy}.gz DESTINATION ${TAVIN_DOC_DIR})
endfunction()

# The package's texts say how many functions it has, counted in the one
# list of them, so that a function added there is counted here too.
file(STRINGS ${PROJECT_SOURCE_DIR}/frame/function_list.h TAVIN_FUNCTION_LINES
     REGEX "^TAVIN_FUNCTION\\(")
list(LENGTH TAVIN_FUNCTION_LINES TAVIN_FUNCTION_COUNT)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/frame/function_list.h)

configure_file(packaging/changelog ${PROJECT_BINARY_DIR}/changelog @ONLY)
tavin_gzipped_doc(${PROJECT_BINARY_DIR}/changelog changelog)
tavin_gzipped_doc(${PROJECT_SOURCE_DIR}/README.md README.md)
tavin_gzipped_doc(${PROJECT_SOURCE_DIR}/docs/reference.md reference.md)
# The copyright file is never compressed; the examples are small and are
# run as they stand.
install(FILES packaging/copyright DESTINATION ${TAVIN_DOC_DIR})
install(DIRECTORY examples/ DESTINATION ${TAVIN_DOC_DIR}/examples
        FILES_MATCHING PATTERN "*.rexx")

# Installs FILE as DESTINATION/NAME (DESTINATION relative to the prefix)
# only when the prefix is /usr, as in the package: `cmake --install` into
# /usr/local leaves it out.
function(tavin_package_file file destination name)
  install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      file(INSTALL \"${file}\"
           DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${destination}\"
           RENAME \"${name}\")
    endif()")
endfunction()
tavin_package_file(${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
                   ${CMAKE_INSTALL_DATADIR}/lintian/overrides tavinlib)

# tavin_man_page(NAME SECTION SOURCE SUMMARY HEADER SEE_ALSO...)
# Makes the manual page NAME(SECTION) from the Markdown file SOURCE when
# pandoc is there (the package build installs it); pages are never kept in
# the sources. The page has a NAME section "NAME - SUMMARY" for whatis and
# apropos, the source's text up to its first "##" section as DESCRIPTION
# (the source's own "#" title left out), each "##" section of the source as
# a section of the page, and a SEE ALSO section naming the pages SEE_ALSO
# ("regina(1)" ...). HEADER is the title shown at the top of each page.
find_program(PANDOC pandoc)
function(tavin_man_page name section source summary header)
  if(NOT PANDOC)
    message(STATUS "pandoc not found: the manual page ${name}(${section}) is not made")
    return()
  endif()
  string(REPLACE ";" "," see_also "${ARGN}")
  string(TOUPPER ${name} title)
  set(page ${PROJECT_BINARY_DIR}/man/${name}.${section})
  add_custom_command(
    OUTPUT ${page} ${page}.gz
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${source} -DOUTPUT=${page}.md -DNAME=${name}
            "-DSUMMARY=${summary}" "-DSEE_ALSO=${see_also}"
            -P ${PROJECT_SOURCE_DIR}/packaging/manpage.cmake
    COMMAND ${PANDOC} --standalone --from markdown --to man
            --shift-heading-level-by=-1
            --metadata title=${title} --metadata section=${section}
            --metadata "header=${header}"
            --metadata "footer=tavinlib ${PROJECT_VERSION}"
            --metadata "date=${TAVIN_RELEASE_DATE}"
            --output ${page} ${page}.md
    COMMAND ${GZIP} -9nf -k ${page}
    DEPENDS ${source} ${PROJECT_SOURCE_DIR}/packaging/manpage.cmake
    VERBATIM)
  add_custom_target(tavin_man_${name} ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()

tavin_man_page(tavinlib 7 ${PROJECT_SOURCE_DIR}/docs/reference.md
               "system functions for REXX programs, with the KTX host"
               "TAVINLIB functions for REXX"
               "regina(1)" "tavin(1)")
tavin_man_page(tavin 1 ${PROJECT_SOURCE_DIR}/packaging/tavin.1.md
               "run a REXX program on the KTX host, as the original host ran it"
               "User Commands"
               "regina(1)" "tavinlib(7)")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavinlib)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "${TAVIN_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "system functions for REXX programs, with the KTX host")
set(CPACK_PACKAGE_DESCRIPTION
"TAVINLIB gives REXX programs run by Regina ${TAVIN_FUNCTION_COUNT} system functions: file
trees, text search, extended attributes, drives, profiles, system
information, named pipes, messages, screen and keyboard, and objects on
the freedesktop.org desktop. The KTX host beneath it builds drive letters,
case-insensitive names, file attributes and profiles on Linux services.
The tavin command runs programs written for the original host as it ran
them, host names in REXX's own file functions included.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION interpreters)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The terminal libraries are opened by their sonames at their first use
# (libtinfo.so.6, libvterm.so.0), which dpkg-shlibdeps cannot see: they are
# named here, at the versions it gave them when they were linked.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "regina-rexx, libtinfo6 (>= 6), libvterm0 (>= 0.1)")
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
