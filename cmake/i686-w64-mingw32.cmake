# Cross-builds the 32-bit x86 Windows console program with mingw-w64 (Debian
# package g++-mingw-w64-i686). Tasks are cooperative, so the win32 variant of
# the compiler serves and no thread library is linked in. GoogleTest needs the
# posix variant on MinGW, so the unit tests cross-build only with that one.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(MINGW_THREADS win32 CACHE STRING "Variant of the mingw-w64 compiler: win32 or posix")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MINGW_THREADS)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-${MINGW_THREADS})  # GoogleTest's project enables C
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-${MINGW_THREADS})

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Target programs, tests included, run under wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/run-under-wine)
