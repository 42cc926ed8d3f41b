# What `cmake --install` puts under the prefix, in the GNUInstallDirs layout:
#   include/zqpsd.h, include/zqpsd_status.h and include/zqpsd_document.h
#   lib/libzqpsd.so.1.1.0 with libzqpsd.so.1 and libzqpsd.so (Linux), or
#   bin/zqpsd.dll with lib/libzqpsd.dll.a, lib/zqpsd.lib and lib/zqpsd.def
#   (Windows)
#   lib/cmake/zqpsd/: find_package(zqpsd CONFIG) gives zqpsd::zqpsd
#   lib/pkgconfig/zqpsd.pc
#   bin/zqpsd and share/man/man1/zqpsd.1, when the tool is built
#   share/doc/zqpsd/: README, licence, changelog and docs/
include(CMakePackageConfigHelpers)

set(ZQPSD_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/zqpsd CACHE STRING
    "Where the CMake package files go, below the prefix")
set(ZQPSD_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig CACHE STRING
    "Where zqpsd.pc goes, below the prefix")

install(TARGETS zqpsd EXPORT zqpsdTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(WIN32)
  # The export table, and the import library in MSVC's format when the
  # build made one.
  install(FILES ${PROJECT_BINARY_DIR}/zqpsd.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${PROJECT_BINARY_DIR}/zqpsd.lib DESTINATION ${CMAKE_INSTALL_LIBDIR} OPTIONAL)
endif()

install(EXPORT zqpsdTargets NAMESPACE zqpsd:: FILE zqpsdTargets.cmake
        DESTINATION ${ZQPSD_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/zqpsdConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/zqpsdConfig.cmake
                              INSTALL_DESTINATION ${ZQPSD_INSTALL_CMAKEDIR})
# 1.x.y serves any request for 1.a.b up to itself: the exports never change
# within a major version.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zqpsdConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zqpsdConfig.cmake ${PROJECT_BINARY_DIR}/zqpsdConfigVersion.cmake
        DESTINATION ${ZQPSD_INSTALL_CMAKEDIR})

# The .pc file finds the prefix from its own place, so an unpacked archive
# works wherever it lies; folders given as absolute paths stay absolute, and
# so does the Debian package's prefix (/usr), whose include folder
# pkg-config then knows as the system's and leaves out of --cflags.
if(IS_ABSOLUTE "${ZQPSD_INSTALL_PKGCONFIGDIR}" OR ZQPSD_DEBIAN_PACKAGE)
  set(ZQPSD_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH to_prefix /prefix/${ZQPSD_INSTALL_PKGCONFIGDIR} /prefix)
  string(REGEX REPLACE "/$" "" to_prefix "${to_prefix}")
  set(ZQPSD_PC_PREFIX "\${pcfiledir}/${to_prefix}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(ZQPSD_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(ZQPSD_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/zqpsd.pc.in ${PROJECT_BINARY_DIR}/zqpsd.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zqpsd.pc DESTINATION ${ZQPSD_INSTALL_PKGCONFIGDIR})

if(TARGET zqpsd_cli)
  # The installed tool finds the library beside it, in any prefix.
  if(NOT WIN32 AND NOT IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set_target_properties(zqpsd_cli PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  endif()
  install(TARGETS zqpsd_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The Debian package installs it compressed (ZqPsdPackage.cmake).
  if(NOT ZQPSD_DEBIAN_PACKAGE)
    install(FILES ${PROJECT_SOURCE_DIR}/docs/zqpsd.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
              ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
        FILES_MATCHING PATTERN "*.md")
