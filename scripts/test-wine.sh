#!/usr/bin/env bash
# Runs Norvex.dll under Wine as a Windows point-of-sale program would: a 32-bit host program
# (tests/windows) loads it with LoadLibrary and drives norvex-emu, which it reaches as COM1.
# Needs the Windows build (scripts/build-windows.sh) first; installs Wine when it is missing.
# The host runs twice, from an ASCII folder and from one with a Cyrillic name, since the log
# and the journal are written beside it.
#   BUILD_WIN=<dir>  the Windows build directory (default build-win)
#   BUILD=<dir>      the Linux build directory where norvex-emu is built (default build)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=${BUILD_WIN:-$ROOT/build-win}
case $OUT in /*) ;; *) OUT=$PWD/$OUT ;; esac
BUILD=${BUILD:-$ROOT/build}
case $BUILD in /*) ;; *) BUILD=$PWD/$BUILD ;; esac
WORK=$OUT/wine
LINK=$WORK/ttyKKM            # COM1 in the Wine registry points here; norvex-emu links it
CHATTER=$WORK/wine.log       # Wine's own output, shown only when something fails

SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
say() { echo "== $*" >&2; }

wine_installed() {
  command -v wine >/dev/null && dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed"
}
install_wine() {
  dpkg --print-foreign-architectures | grep -qx i386 || $SUDO dpkg --add-architecture i386
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends wine wine32:i386
}

[ -f "$OUT/Norvex.dll" ] || { echo "$OUT/Norvex.dll is missing: run scripts/build-windows.sh first" >&2; exit 1; }
rm -rf "$WORK"
mkdir -p "$WORK"
: >"$CHATTER"

emu_pid=""
stop_emulator() {
  if [ -n "$emu_pid" ]; then
    kill "$emu_pid" 2>/dev/null || true
    wait "$emu_pid" 2>/dev/null || true
    emu_pid=""
  fi
}
finish() {
  local status=$?
  stop_emulator
  command -v wineserver >/dev/null && { wineserver -k >/dev/null 2>&1 || true; }
  if [ $status -ne 0 ] && [ -s "$CHATTER" ]; then
    echo "---- Wine output (without the server's object dump) ----" >&2
    grep -vE '^[[:space:]]*(0x)?[0-9a-f]+:([0-9]+:)? ' "$CHATTER" | tail -n 60 >&2 || true
  fi
  exit $status
}
trap finish EXIT

if ! wine_installed; then
  say "installing Wine (32-bit)"
  install_wine >>"$CHATTER" 2>&1
fi

say "host program and emulator"
cmake --build "$OUT" --target norvex-wine-host >/dev/null
cmake -S "$ROOT" -B "$BUILD" >/dev/null
cmake --build "$BUILD" --target norvex-emu >/dev/null
EMU=$BUILD/emulator/norvex-emu

export WINEPREFIX=$WORK/prefix WINEARCH=win32 WINEDEBUG=-all
# No Mono or Gecko: the prefix needs neither, and asking for them would wait for a download.
export WINEDLLOVERRIDES="mscoree,mshtml="

say "Wine prefix"
wineboot -i >>"$CHATTER" 2>&1
wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /t REG_SZ /d "$LINK" /f >>"$CHATTER" 2>&1
# The ports are mapped when the Wine server starts: restart it.
wineserver -w >>"$CHATTER" 2>&1

run_in() {
  local dir=$1
  say "host in $(basename "$dir")"
  mkdir -p "$dir"
  cp "$OUT/Norvex.dll" "$OUT/norvex-wine-host.exe" "$dir/"
  rm -f "$LINK"
  # The answer to the sale's close is lost on the line: the library must settle it as printed.
  "$EMU" --link "$LINK" --tape "$dir/tape.txt" -e "lose-answers 1 4A" >"$dir/emu.out" 2>&1 &
  emu_pid=$!
  local i
  for i in $(seq 100); do
    [ -s "$dir/emu.out" ] && break
    kill -0 "$emu_pid" 2>/dev/null || { cat "$dir/emu.out" >&2; exit 1; }
    sleep 0.1
  done
  [ -L "$LINK" ] || { echo "norvex-emu made no link $LINK" >&2; exit 1; }
  # A generous bound: the host finishes in seconds, but a stuck serial line must not hang CI.
  (cd "$dir" && timeout 600 wine ./norvex-wine-host.exe) 2>>"$CHATTER"
  stop_emulator
  local receipts
  receipts=$(grep -c "ЧЕК ПРОДАЖИ" "$dir/tape.txt" || true)
  [ "$receipts" -eq 1 ] || { echo "the register printed $receipts sale receipts, not 1" >&2; exit 1; }
}

run_in "$WORK/run"
run_in "$WORK/Касса"
say "Wine: passed in ${SECONDS}s"
