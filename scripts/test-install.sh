#!/usr/bin/env bash
# Installs the Linux build into a scratch prefix and consumes it as a user would: a small C
# host (tests/install) built outside the tree once with pkg-config and once with
# find_package(norvex), each run against the installed norvex-emu. Then packs the .deb.
#   BUILD=<dir>  the Linux build directory (default build)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build}
case $BUILD in /*) ;; *) BUILD=$PWD/$BUILD ;; esac
say() { echo "== $*" >&2; }

bash "$ROOT/scripts/deps.sh"
# dpkg-shlibdeps works out the .deb's dependencies.
if ! command -v dpkg-shlibdeps >/dev/null; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends dpkg-dev >/dev/null
fi

cmake -S "$ROOT" -B "$BUILD" >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target norvex norvex-emu

WORK=$(mktemp -d)
emu_pid=""
finish() {
  [ -z "$emu_pid" ] || { kill "$emu_pid" 2>/dev/null || true; wait "$emu_pid" 2>/dev/null || true; }
  rm -rf "$WORK"
}
trap finish EXIT
PREFIX=$WORK/prefix

say "install into a scratch prefix"
cmake --install "$BUILD" --prefix "$PREFIX" >/dev/null
(cd "$PREFIX" && find . \( -type f -o -type l \) | sort)
soname=$(readelf -d "$PREFIX/lib/libnorvex.so.1" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = libnorvex.so.1 ] || { echo "SONAME is '$soname', not libnorvex.so.1" >&2; exit 1; }
echo "SONAME $soname"

# The installed emulator serves each host run in turn.
run_host() {
  local host=$1 out=$WORK/emu.out
  "$PREFIX/bin/norvex-emu" >"$out" &
  emu_pid=$!
  local i
  for i in $(seq 100); do
    [ -s "$out" ] && break
    sleep 0.1
  done
  NORVEX_TTY=$(head -n1 "$out") "$host"
  kill "$emu_pid"; wait "$emu_pid" 2>/dev/null || true; emu_pid=""
}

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

say "Debian package"
(cd "$BUILD" && cpack -G DEB >/dev/null)
deb=$(ls "$BUILD"/norvex_*.deb)
dpkg-deb -f "$deb" Package Version Depends
dpkg-deb -c "$deb" | awk '{$1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print}' | grep -v '/$'
say "installed tree consumed both ways; $(basename "$deb") built"
