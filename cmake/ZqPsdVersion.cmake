# The version is written twice, in project() and in the public header's
# ZQPSD_VERSION_ macros, which a host compiles against and from which the
# library reports its version number. The two must agree.
file(STRINGS ${PROJECT_SOURCE_DIR}/include/zqpsd_status.h zqpsd_version_lines
     REGEX "^#define ZQPSD_VERSION_(MAJOR|MINOR|PATCH) ")
set(zqpsd_header_version)
foreach(part MAJOR MINOR PATCH)
  string(REGEX MATCH "ZQPSD_VERSION_${part} ([0-9]+)" _ "${zqpsd_version_lines}")
  list(APPEND zqpsd_header_version "${CMAKE_MATCH_1}")
endforeach()
list(JOIN zqpsd_header_version "." zqpsd_header_version)
if(NOT zqpsd_header_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "include/zqpsd_status.h says version ${zqpsd_header_version}, "
                      "CMakeLists.txt says ${PROJECT_VERSION}: make them agree")
endif()
