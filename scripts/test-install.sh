#!/usr/bin/env bash
# Installs the Linux build into a scratch prefix and consumes it as a user would: a small C
# host (tests/install) built outside the tree once with pkg-config and once with
# find_package(norvex), each run against the installed norvex-emu. The Debian packages have
# their own check, scripts/test-deb.sh.
#   BUILD=<dir>  the Linux build directory (default build)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build}
case $BUILD in /*) ;; *) BUILD=$PWD/$BUILD ;; esac
say() { echo "== $*" >&2; }

bash "$ROOT/scripts/deps.sh"

cmake -S "$ROOT" -B "$BUILD" >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target norvex-installables

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
PREFIX=$WORK/prefix

say "install into a scratch prefix"
cmake --install "$BUILD" --prefix "$PREFIX" >/dev/null
(cd "$PREFIX" && find . \( -type f -o -type l \) | sort)
soname=$(readelf -d "$PREFIX/lib/libnorvex.so.1" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = libnorvex.so.1 ] || { echo "SONAME is '$soname', not libnorvex.so.1" >&2; exit 1; }
echo "SONAME $soname"

# The installed emulator serves each host run in turn.
run_host() { bash "$ROOT/scripts/with-emu.sh" "$PREFIX/bin/norvex-emu" "$1"; }

say "host built with pkg-config"
mkdir -p "$WORK/pc"
export PKG_CONFIG_PATH=$PREFIX/lib/pkgconfig
pkg-config --modversion norvex
cc -std=c99 -Wall -Wextra -Werror -o "$WORK/pc/host" "$ROOT/tests/install/host.c" \
  $(pkg-config --cflags --libs norvex) -Wl,-rpath,"$(pkg-config --variable=libdir norvex)"
run_host "$WORK/pc/host"

say "host built with find_package(norvex)"
cmake -S "$ROOT/tests/install" -B "$WORK/cmake" -DCMAKE_PREFIX_PATH="$PREFIX" \
  -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" >/dev/null
cmake --build "$WORK/cmake" >/dev/null
run_host "$WORK/cmake/host"

say "installed tree consumed both ways"
