# The inflate library of ZIP-compressed channels, linked statically into the
# shared library (whose --exclude-libs keeps its symbols inside), so that the
# installed library, its CMake package and zqpsd.pc need nothing more.
#   ZQPSD_INFLATE=libdeflate  decodes a whole plane in one call, about twice
#                             as fast as zlib (docs/performance.md)
#   ZQPSD_INFLATE=zlib        on every platform: the Windows DLLs (MinGW's
#                             libz-mingw-w64-dev) and WebAssembly
# Unset, it is libdeflate where its static library is at hand, zlib
# otherwise. Gives the target zqpsd_inflate and the definition that
# src/codec/inflate.cpp reads.
set(ZQPSD_INFLATE "" CACHE STRING "Inflate library for ZIP channels: libdeflate or zlib (empty: libdeflate when found, else zlib)")
set_property(CACHE ZQPSD_INFLATE PROPERTY STRINGS "" libdeflate zlib)

set(zqpsd_inflate_choice ${ZQPSD_INFLATE})
if(NOT zqpsd_inflate_choice STREQUAL "zlib")
  find_path(ZQPSD_LIBDEFLATE_INCLUDE_DIR libdeflate.h)
  find_library(ZQPSD_LIBDEFLATE_LIBRARY NAMES libdeflate.a deflatestatic)
  if(ZQPSD_LIBDEFLATE_INCLUDE_DIR AND ZQPSD_LIBDEFLATE_LIBRARY)
    set(zqpsd_inflate_choice libdeflate)
  elseif(zqpsd_inflate_choice STREQUAL "libdeflate")
    message(FATAL_ERROR "ZQPSD_INFLATE=libdeflate needs libdeflate's header and static "
                        "library (Debian: libdeflate-dev)")
  else()
    set(zqpsd_inflate_choice zlib)
  endif()
endif()

add_library(zqpsd_inflate INTERFACE)
if(zqpsd_inflate_choice STREQUAL "libdeflate")
  target_include_directories(zqpsd_inflate INTERFACE ${ZQPSD_LIBDEFLATE_INCLUDE_DIR})
  target_link_libraries(zqpsd_inflate INTERFACE ${ZQPSD_LIBDEFLATE_LIBRARY})
  target_compile_definitions(zqpsd_inflate INTERFACE ZQPSD_INFLATE_LIBDEFLATE)
elseif(zqpsd_inflate_choice STREQUAL "zlib")
  set(ZLIB_USE_STATIC_LIBS ON)
  find_package(ZLIB)
  if(NOT ZLIB_FOUND)
    message(FATAL_ERROR "ZIP channels need libdeflate (Debian: libdeflate-dev) or zlib's static "
                        "library (Debian: zlib1g-dev; MinGW: libz-mingw-w64-dev)")
  endif()
  target_include_directories(zqpsd_inflate INTERFACE ${ZLIB_INCLUDE_DIRS})
  target_link_libraries(zqpsd_inflate INTERFACE ${ZLIB_LIBRARIES})
  target_compile_definitions(zqpsd_inflate INTERFACE ZQPSD_INFLATE_ZLIB)
else()
  message(FATAL_ERROR "ZQPSD_INFLATE is libdeflate or zlib, not '${ZQPSD_INFLATE}'")
endif()
set(ZQPSD_INFLATE_USED ${zqpsd_inflate_choice} CACHE INTERNAL "The inflate library the build uses")
message(STATUS "ZIP channels inflate with ${zqpsd_inflate_choice}")
