# Packages of the installed tree, made by cpack in the build folder (see
# scripts/package.sh): a .tar.gz of the whole prefix, and on Linux a Debian
# package. The archive is named zqpsd-VERSION-SYSTEM-PROCESSOR.
string(TOLOWER "${CMAKE_SYSTEM_NAME}" zqpsd_system)
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" zqpsd_processor)

set(CPACK_PACKAGE_NAME zqpsd)
set(CPACK_PACKAGE_VENDOR "the zqpsd developers")
set(CPACK_PACKAGE_CONTACT "the zqpsd developers")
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
  # zqpsd_1.0.4_amd64.deb
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # dpkg-shlibdeps works out the dependencies of the library and the tool
  # (libc, libstdc++, libspng).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
endif()

include(CPack)
