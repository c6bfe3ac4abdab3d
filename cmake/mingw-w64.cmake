# Cross build for 64-bit Windows with Debian's mingw-w64 compilers (the posix-thread variants,
# which give std::thread). The executables link their runtime statically, so they need no DLL
# beside them, and run here under wine: ctest starts every test through it.
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(HMR_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${HMR_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HMR_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${HMR_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${HMR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread inside the .exe; zlib comes as a static archive too.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(ZLIB_USE_STATIC_LIBS ON)

# Debian's wine64 installs its loader outside PATH unless the "wine" wrapper package is present.
find_program(HMR_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(HMR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${HMR_WINE})
endif()
