# Cross build for 64-bit Windows with Debian's MinGW-w64 compiler (the posix
# thread model, which GoogleTest needs), statically linked, and run under wine:
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(HAKOWAKE_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${HAKOWAKE_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HAKOWAKE_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${HAKOWAKE_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${HAKOWAKE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained executable: no MinGW runtime DLLs to carry around.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs run under wine, in a prefix of their own inside the build
# folder. Without a display and without the Mono and Gecko installers, the
# prefix is made quietly on first use.
set(HAKOWAKE_WINE /usr/lib/wine/wine64 CACHE FILEPATH "The wine loader that runs the tests")
set(HAKOWAKE_WINE_COMMAND
    env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all
        WINEDLLOVERRIDES=mscoree,mshtml= DISPLAY= ${HAKOWAKE_WINE})
# Each test program goes through a script that starts it again when wine
# failed to start it at all (see the script).
set(CMAKE_CROSSCOMPILING_EMULATOR bash ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${HAKOWAKE_WINE_COMMAND})
