# Cross-build of a 64-bit Windows executable with Debian's mingw-w64 (posix threads, which
# std::thread needs), linked statically so that it needs no DLL beyond the system's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZARC_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZARC_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZARC_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZARC_MINGW_TRIPLE}-windres)

# Libraries and headers of the target only: Debian's (libz-mingw-w64-dev installs them here)
# and those that Debian does not cross-build, which the scripts build into the prefixes of
# ZARC_MINGW_PREFIXES (scripts/build_nettle_mingw.sh).
set(CMAKE_FIND_ROOT_PATH /usr/${ZARC_MINGW_TRIPLE} ${ZARC_MINGW_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Otherwise FindZLIB takes the import library and the program silently needs zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)
# libgcc, libstdc++ and winpthread inside the .exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
