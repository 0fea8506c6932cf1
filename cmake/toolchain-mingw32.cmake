# 32-bit Windows (x86) with Debian's mingw-w64; used for the 32-bit Norvex.dll and for the
# dependencies built in scripts/build-windows.sh.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(NORVEX_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
