# Packages of the installed tree, made by cpack in the build folder (see
# scripts/package.sh): a .tar.gz of the whole prefix, and on Linux a Debian
# package. The archive is named zqpsd-VERSION-SYSTEM-PROCESSOR.
string(TOLOWER "${CMAKE_SYSTEM_NAME}" zqpsd_system)
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" zqpsd_processor)

set(CPACK_PACKAGE_NAME zqpsd)
set(CPACK_PACKAGE_VENDOR "the zqpsd developers")
# The Debian package's Maintainer field: a name and an address.
set(ZQPSD_PACKAGE_CONTACT "zqpsd developers <zqpsd@example.org>" CACHE STRING
    "Who answers for the packages, as Name <address>")
set(CPACK_PACKAGE_CONTACT "${ZQPSD_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "zqpsd is a small, fast, hardened C++ library with a C interface that opens\n"
    "layered Photoshop documents, lists their layers, decodes any layer or the\n"
    "composite into BGRA pixels, and writes layered documents. This package\n"
    "holds the shared library, its header, its CMake and pkg-config files,\n"
    "and the zqpsd command-line tool with its manual page.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_FILE_NAME zqpsd-${PROJECT_VERSION}-${zqpsd_system}-${zqpsd_processor})
set(CPACK_GENERATOR TGZ)
# Only what the install rules name goes into a package.
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_STRIP_FILES ON)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  list(APPEND CPACK_GENERATOR DEB)
  # zqpsd_1.1.0_amd64.deb
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # dpkg-shlibdeps works out the dependencies of the library and the tool
  # (libc, libstdc++, libspng).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  # dpkg runs ldconfig once after the packages of a run, for the library.
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
endif()

# What Debian's policy asks of a package's files beyond the install rules
# (scripts/package.sh configures the .deb's build with this on): the
# copyright file and a changelog in the package's documentation folder, and
# the manual page compressed.
option(ZQPSD_DEBIAN_PACKAGE "Install the files of the Debian package's layout" OFF)
if(ZQPSD_DEBIAN_PACKAGE)
  find_program(ZQPSD_GZIP gzip REQUIRED)
  set(debian ${PROJECT_BINARY_DIR}/debian)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
  string(REGEX REPLACE "\n$" "" licence "${licence}")
  string(REGEX REPLACE "\n\n" "\n.\n" licence "${licence}")
  string(REGEX REPLACE "\n" "\n " licence "${licence}")
  file(WRITE ${debian}/copyright
       "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
       "Upstream-Name: zqpsd\n\n"
       "Files: *\n"
       "Copyright: 2026 the zqpsd developers\n"
       "License: Expat\n ${licence}\n")
  # The release's entry; CHANGELOG.md beside it tells what changed. Dated
  # by SOURCE_DATE_EPOCH when set, so that the package can be made again to
  # the byte.
  string(TIMESTAMP released "%a, %d %b %Y %H:%M:%S +0000" UTC)
  file(WRITE ${debian}/changelog
       "zqpsd (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
       "  * Release ${PROJECT_VERSION}; see CHANGELOG.md.\n\n"
       " -- ${ZQPSD_PACKAGE_CONTACT}  ${released}\n")
  foreach(file changelog ${PROJECT_SOURCE_DIR}/docs/zqpsd.1)
    get_filename_component(name ${file} NAME)
    get_filename_component(from ${file} ABSOLUTE BASE_DIR ${debian})
    add_custom_command(OUTPUT ${debian}/${name}.gz
                       COMMAND ${ZQPSD_GZIP} -9nc ${from} > ${debian}/${name}.gz
                       DEPENDS ${from} VERBATIM)
  endforeach()
  add_custom_target(zqpsd_debian_files ALL DEPENDS ${debian}/changelog.gz ${debian}/zqpsd.1.gz)
  install(FILES ${debian}/copyright ${debian}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
  if(TARGET zqpsd_cli)
    install(FILES ${debian}/zqpsd.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endif()

include(CPack)
