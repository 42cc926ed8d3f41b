# 64-bit x86-64 Windows with MinGW-w64 (Debian: g++-mingw-w64-x86-64).
set(ZQPSD_MINGW_TRIPLE x86_64-w64-mingw32)
set(ZQPSD_MINGW_PROCESSOR AMD64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
