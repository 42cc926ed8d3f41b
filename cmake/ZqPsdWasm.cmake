# The WebAssembly build (cmake/toolchains/wasm32-emscripten.cmake): the
# library and the module of js/. Only the library and that module are built:
# the tests, the tool and the examples are native programs.
option(ZQPSD_WASM_SIMD "Use WebAssembly SIMD (every current browser and Node 16.4+)" ON)
set(ZQPSD_BUILD_TESTS OFF)
set(ZQPSD_BUILD_TOOLS OFF)
set(ZQPSD_BUILD_EXAMPLES OFF)
set(ZQPSD_INSTALL OFF)
# One module, linked whole: nothing is loaded at run time.
set(CMAKE_POSITION_INDEPENDENT_CODE OFF)

# The library reports failures as C++ exceptions inside itself: WebAssembly's
# own exception handling costs nothing until something throws, where
# emscripten's JavaScript emulation would slow every call that may throw.
# Bulk memory makes memcpy and memset single instructions (Chrome 75,
# Firefox 79, Safari 15, Node 12.5).
add_compile_options(-fwasm-exceptions -mbulk-memory)
add_link_options(-fwasm-exceptions -mbulk-memory)
if(ZQPSD_WASM_SIMD)
  # The SSE2 paths of the library, which emscripten maps onto WebAssembly SIMD,
  # decode faster than what the compiler vectorises on its own.
  add_compile_options(-msimd128 -msse2)
  add_link_options(-msimd128)
endif()

# zlib for the module (the inflate of ZIP channels), compiled from its C sources (scripts/zlib-source.sh
# gets them from Debian's source package): the target ZLIB::ZLIB and the
# variables of find_package(ZLIB), which then finds this one.
set(ZQPSD_WASM_ZLIB_SOURCE "" CACHE PATH "zlib's C sources, to build zlib into the module")
if(ZQPSD_WASM_ZLIB_SOURCE)
  if(NOT EXISTS ${ZQPSD_WASM_ZLIB_SOURCE}/zlib.h)
    message(FATAL_ERROR "ZQPSD_WASM_ZLIB_SOURCE: no zlib.h in ${ZQPSD_WASM_ZLIB_SOURCE}")
  endif()
  set(zlib_sources adler32.c compress.c crc32.c deflate.c infback.c inffast.c inflate.c
                   inftrees.c trees.c uncompr.c zutil.c)
  list(TRANSFORM zlib_sources PREPEND ${ZQPSD_WASM_ZLIB_SOURCE}/)
  add_library(zqpsd_zlib STATIC ${zlib_sources})
  set_target_properties(zqpsd_zlib PROPERTIES OUTPUT_NAME z
                                              ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/zlib)
  target_include_directories(zqpsd_zlib SYSTEM PUBLIC ${ZQPSD_WASM_ZLIB_SOURCE})
  # zlib's own code, compiled as its authors do: its warnings are not ours.
  target_compile_options(zqpsd_zlib PRIVATE -w)
  add_library(ZLIB::ZLIB ALIAS zqpsd_zlib)
  set(ZLIB_INCLUDE_DIR ${ZQPSD_WASM_ZLIB_SOURCE} CACHE PATH "" FORCE)
  set(ZLIB_LIBRARY ${PROJECT_BINARY_DIR}/zlib/libz.a CACHE FILEPATH "" FORCE)
  set(ZLIB_FOUND TRUE)
else()
  # ZIP channels are common: the module is not built without an inflate.
  message(FATAL_ERROR "The WebAssembly build needs zlib's C sources: -DZQPSD_WASM_ZLIB_SOURCE=DIR "
                      "(scripts/zlib-source.sh fetches them; scripts/build-js.sh does both)")
endif()
