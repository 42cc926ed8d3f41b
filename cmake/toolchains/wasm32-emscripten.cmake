# WebAssembly with emscripten (Debian: emscripten), for the JavaScript
# package in js/:
#   cmake -S . -B build-wasm -G Ninja --toolchain cmake/toolchains/wasm32-emscripten.cmake
# or emcmake cmake ... (the same platform file, without the fix below).
find_program(ZQPSD_EM_CONFIG em-config REQUIRED)
execute_process(COMMAND ${ZQPSD_EM_CONFIG} EMSCRIPTEN_ROOT OUTPUT_VARIABLE ZQPSD_EMSCRIPTEN_ROOT
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
include(${ZQPSD_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)

# Debian's emscripten runs its JavaScript tools with the node modules of
# Debian (node-acorn in /usr/share/nodejs), which a Node.js from elsewhere
# does not search: the link step is given that folder.
if(EXISTS /usr/share/nodejs/acorn AND NOT DEFINED ENV{NODE_PATH})
  set(CMAKE_C_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
  set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
endif()
