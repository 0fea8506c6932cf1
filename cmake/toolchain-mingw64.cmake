# 64-bit Windows (x64) with Debian's mingw-w64; used for the 64-bit Norvex.dll and for the
# dependencies built in scripts/build-windows.sh.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(NORVEX_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
