# The WebAssembly build (cmake/toolchains/wasm32-emscripten.cmake): the
# library and the module of js/. Only the library and that module are built:
# the tests, the tool and the examples are native programs.
option(ZQPSD_WASM_SIMD "Use WebAssembly SIMD (every current browser and Node 16.4+)" ON)
option(ZQPSD_WASM_THREADS "Build the module with worker threads (needs cross-origin isolation)"
       OFF)
set(ZQPSD_BUILD_TESTS OFF)
set(ZQPSD_BUILD_TOOLS OFF)
set(ZQPSD_BUILD_EXAMPLES OFF)
set(ZQPSD_INSTALL OFF)
# One module, linked whole: nothing is loaded at run time.
set(CMAKE_POSITION_INDEPENDENT_CODE OFF)

# The library reports failures as C++ exceptions inside itself: WebAssembly's
# own exception handling costs nothing until something throws, where
# emscripten's JavaScript emulation would slow every call that may throw.
add_compile_options(-fwasm-exceptions)
add_link_options(-fwasm-exceptions)
if(ZQPSD_WASM_SIMD)
  # The SSE2 paths of the library, which emscripten maps onto WebAssembly SIMD,
  # decode faster than what the compiler vectorises on its own.
  add_compile_options(-msimd128 -msse2)
  add_link_options(-msimd128)
endif()
if(ZQPSD_WASM_THREADS)
  add_compile_options(-pthread)
  add_link_options(-pthread)
endif()
