# Cross build for 32-bit Windows with Debian's mingw-w64 compilers (the
# posix-threads variant: GoogleTest needs std::thread and friends).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(TD_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${TD_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TD_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TD_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${TD_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${TD_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

# Tests and tools of the build run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

set(CMAKE_FIND_ROOT_PATH /usr/${TD_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
