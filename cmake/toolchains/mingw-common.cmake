# Shared part of the MinGW-w64 cross toolchains. The including file sets
# ZQPSD_MINGW_TRIPLE and ZQPSD_MINGW_PROCESSOR first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${ZQPSD_MINGW_PROCESSOR})

# The POSIX thread model gives the full C++ thread library to the tests; the
# library itself starts no threads, and everything is linked statically, so
# the DLL needs nothing beyond the stock Windows system DLLs either way.
find_program(ZQPSD_MINGW_CXX NAMES ${ZQPSD_MINGW_TRIPLE}-g++-posix ${ZQPSD_MINGW_TRIPLE}-g++
             REQUIRED)
find_program(ZQPSD_MINGW_CC NAMES ${ZQPSD_MINGW_TRIPLE}-gcc-posix ${ZQPSD_MINGW_TRIPLE}-gcc
             REQUIRED)
set(CMAKE_C_COMPILER ${ZQPSD_MINGW_CC})
set(CMAKE_CXX_COMPILER ${ZQPSD_MINGW_CXX})
set(CMAKE_RC_COMPILER ${ZQPSD_MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${ZQPSD_MINGW_TRIPLE}-dlltool)

set(CMAKE_FIND_ROOT_PATH /usr/${ZQPSD_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs carry their C++ runtime too, so that they run on any Windows (and
# under Wine) without MinGW's DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
