#!/usr/bin/env bash
# Runs Norvex.dll under Wine as Windows point-of-sale programs would, 32-bit and 64-bit: the
# host programs of tests/windows, built for each, run in a Wine prefix of their own bitness
# (a 32-bit prefix for x86, a 64-bit one for x64). norvex-wine-host loads the DLL with
# LoadLibrary and drives norvex-emu, which it reaches as COM1; norvex-link-host (built by
# mingw-w64) and norvex-msvc-host (built for the MSVC ABI by clang and lld-link) are linked
# against the import library Norvex.lib. Needs the Windows builds (scripts/build-windows.sh)
# first; installs Wine (32-bit and 64-bit), clang and lld when they are missing. The wine host
# runs twice per bitness, from an ASCII folder and from one with a Cyrillic name, since the
# log and the journal are written beside it. norvex.exe (detect, status, call, run) runs against
# two norvex-emu, on COM1 and COM10. Then the bitness' MSI is installed, upgraded and removed by
# msiexec (scripts/test-wine-msi.sh), and the Windows service host is installed, started,
# stopped and removed through Wine's service manager (scripts/test-wine-service.sh).
#   BUILD_WIN=<dir>    the 32-bit Windows build directory (default build-win)
#   BUILD_WIN64=<dir>  the 64-bit Windows build directory (default build-win64)
#   BUILD=<dir>        the Linux build directory where norvex-emu is built (default build)
#   WINE_ARCHS=<list>  the bitnesses to run (default "x86 x64")
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
absolute() { case $1 in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
OUT32=$(absolute "${BUILD_WIN:-$ROOT/build-win}")
OUT64=$(absolute "${BUILD_WIN64:-$ROOT/build-win64}")
BUILD=$(absolute "${BUILD:-$ROOT/build}")
ARCHS=${WINE_ARCHS:-x86 x64}
WINE64=/usr/lib/wine/wine64   # Debian's 64-bit loader; plain "wine" is the 32-bit one

SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
say() { echo "== $*" >&2; }

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
wine_installed() { command -v wine >/dev/null && installed wine32:i386 && installed wine64; }
install_wine() {
  dpkg --print-foreign-architectures | grep -qx i386 || $SUDO dpkg --add-architecture i386
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends wine wine32:i386 wine64
}

for arch in $ARCHS; do
  case $arch in
    x86) out=$OUT32 ;;
    x64) out=$OUT64 ;;
    *) echo "WINE_ARCHS: unknown bitness $arch (x86 or x64)" >&2; exit 2 ;;
  esac
  [ -f "$out/Norvex.dll" ] || { echo "$out/Norvex.dll is missing: run scripts/build-windows.sh first" >&2; exit 1; }
done

# Set by use_prefix for the bitness under test.
WORK="" LINK="" LINK10="" CHATTER="" WINE=""
emu_pid=""
stop_emulator() {
  local pid
  for pid in $emu_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  emu_pid=""
}
finish() {
  local status=$?
  stop_emulator
  if [ -n "$WORK" ] && command -v wineserver >/dev/null; then
    wineserver -k >/dev/null 2>&1 || true
  fi
  if [ $status -ne 0 ] && [ -n "$CHATTER" ] && [ -s "$CHATTER" ]; then
    echo "---- Wine output (without the server's object dump) ----" >&2
    grep -vE '^[[:space:]]*(0x)?[0-9a-f]+:([0-9]+:)? ' "$CHATTER" | tail -n 60 >&2 || true
  fi
  exit $status
}
trap finish EXIT

if ! wine_installed; then
  say "installing Wine (32-bit and 64-bit)"
  install_wine >/dev/null
fi
if ! installed clang-14 || ! installed lld-14; then
  say "installing clang and lld"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends clang-14 lld-14 >/dev/null
fi

VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$OUT32/CMakeCache.txt")
[ -d "$OUT32/bundle/norvex-$VERSION-windows" ] || { echo "no bundle in $OUT32: run scripts/build-windows.sh first" >&2; exit 1; }

say "host programs and emulator"
for arch in $ARCHS; do
  [ "$arch" = x86 ] && out=$OUT32 || out=$OUT64
  # Configured again: the MSVC-ABI host is defined once clang and lld-link are found.
  cmake "$out" >/dev/null
  cmake --build "$out" --target norvex-wine-host norvex-link-host norvex-msvc-host norvex-cli norvex-service-host \
    >/dev/null
done
cmake -S "$ROOT" -B "$BUILD" >/dev/null
cmake --build "$BUILD" --target norvex-emu >/dev/null
EMU=$BUILD/emulator/norvex-emu

export WINEDEBUG=-all
# No Mono or Gecko: the prefixes need neither, and asking for them would wait for a download.
export WINEDLLOVERRIDES="mscoree,mshtml="

# use_prefix OUT WINEARCH LOADER: a fresh prefix in OUT/wine with COM1 mapped to OUT/wine/ttyKKM
# and COM10 (a port opened only as \\.\COM10) to OUT/wine/ttyKKM10.
use_prefix() {
  local out=$1
  WORK=$out/wine
  LINK=$WORK/ttyKKM            # COM1 in the Wine registry points here; norvex-emu links it
  LINK10=$WORK/ttyKKM10        # COM10
  CHATTER=$WORK/wine.log       # Wine's own output, shown only when something fails
  export WINEPREFIX=$WORK/prefix WINEARCH=$2
  WINE=$3
  if [ "$WINE" = "$WINE64" ]; then export WINELOADER=$WINE64; else unset WINELOADER; fi
  rm -rf "$WORK"
  mkdir -p "$WORK"
  : >"$CHATTER"
  "$WINE" wineboot -i >>"$CHATTER" 2>&1
  "$WINE" reg add 'HKLM\Software\Wine\Ports' /v COM1 /t REG_SZ /d "$LINK" /f >>"$CHATTER" 2>&1
  "$WINE" reg add 'HKLM\Software\Wine\Ports' /v COM10 /t REG_SZ /d "$LINK10" /f >>"$CHATTER" 2>&1
  # The ports are mapped when the Wine server starts: let it stop.
  wineserver -w >>"$CHATTER" 2>&1
}

# start_emulator LINK DIR [ARG...]: norvex-emu behind LINK, its paper tape DIR/tape.txt; its pid
# added to emu_pid.
start_emulator() {
  local link=$1 dir=$2 i pid
  shift 2
  rm -f "$link"
  "$EMU" --link "$link" --tape "$dir/tape.txt" "$@" >"$dir/emu.out" 2>&1 &
  pid=$!
  emu_pid="$emu_pid $pid"
  for i in $(seq 100); do
    [ -s "$dir/emu.out" ] && break
    kill -0 "$pid" 2>/dev/null || { cat "$dir/emu.out" >&2; exit 1; }
    sleep 0.1
  done
  [ -L "$link" ] || { echo "norvex-emu made no link $link" >&2; exit 1; }
}

# run_in DIR: the LoadLibrary host from DIR, against norvex-emu on COM1.
run_in() {
  local out=$1 dir=$2 receipts
  say "host in $(basename "$dir")"
  mkdir -p "$dir"
  cp "$out/Norvex.dll" "$out/norvex-wine-host.exe" "$dir/"
  # The answer to the sale's close is lost on the line: the library must settle it as printed.
  start_emulator "$LINK" "$dir" -e "lose-answers 1 4A"
  # A generous bound: the host finishes in seconds, but a stuck serial line must not hang CI.
  (cd "$dir" && timeout 600 "$WINE" ./norvex-wine-host.exe) 2>>"$CHATTER"
  stop_emulator
  receipts=$(grep -c "ЧЕК ПРОДАЖИ" "$dir/tape.txt" || true)
  [ "$receipts" -eq 1 ] || { echo "the register printed $receipts sale receipts, not 1" >&2; exit 1; }
}

# run_link_hosts DIR: the hosts linked against Norvex.lib, with Norvex.dll beside them.
run_link_hosts() {
  local out=$1 dir=$2 status=0
  say "hosts linked against Norvex.lib"
  mkdir -p "$dir"
  cp "$out/Norvex.dll" "$out/norvex-link-host.exe" "$out/norvex-msvc-host.exe" "$dir/"
  (cd "$dir" && timeout 120 "$WINE" ./norvex-link-host.exe) 2>>"$CHATTER"
  # Without a C runtime it has nothing to print with: its exit code tells (see msvc_host.c).
  (cd "$dir" && timeout 120 "$WINE" ./norvex-msvc-host.exe) 2>>"$CHATTER" || status=$?
  [ "$status" -eq 0 ] || { echo "norvex-msvc-host failed check $status (see tests/windows/msvc_host.c)" >&2; exit 1; }
  echo "msvc host: 242 exports bound through Norvex.lib; passed"
}

# expect WHAT PATTERN FILE: FILE holds PATTERN (an extended regular expression), else the test fails.
expect() {
  grep -qE "$2" "$3" || { echo "$1: no \"$2\" in what it printed:" >&2; cat "$3" >&2; exit 1; }
}

# run_tool OUT DIR: norvex.exe from DIR, Norvex.dll beside it, against two norvex-emu: one on COM1,
# one on COM10 (opened as \\.\COM10). detect lists both among the machine's ports by number;
# status, call and run reach each, a sale is printed once; a port that is not there is named, a
# device that is no COM port refused.
run_tool() {
  local out=$1 dir=$2 receipts status
  say "norvex.exe in $(basename "$dir")"
  mkdir -p "$dir/com1" "$dir/com10"
  cp "$out/Norvex.dll" "$out/norvex.exe" "$dir/"
  start_emulator "$LINK" "$dir/com1"
  start_emulator "$LINK10" "$dir/com10"
  (cd "$dir" && timeout 300 "$WINE" ./norvex.exe detect --json) >"$dir/detect.json" 2>>"$CHATTER"
  python3 - "$dir/detect.json" <<'PY'
import json, sys
found = json.load(open(sys.argv[1]))
ports = [f["device"] for f in found]
registers = [f["device"] for f in found if f["outcome"] == "register"]
assert registers == ["COM1", "COM10"], f"registers found on {registers}, not COM1 and COM10: {found}"
numbers = [int(p[3:]) for p in ports if p[3:].isdigit()]
assert numbers == sorted(numbers), f"the ports are not listed by number: {ports}"
assert all(f.get("serialNumber") for f in found if f["outcome"] == "register"), found
PY
  echo "detect: norvex-emu found on COM1 and COM10"
  (cd "$dir" && timeout 120 "$WINE" ./norvex.exe --device COM1 status) >"$dir/status.txt" 2>>"$CHATTER"
  expect "norvex.exe --device COM1 status" '^GetStatus: 0 ' "$dir/status.txt"
  (cd "$dir" && timeout 120 "$WINE" ./norvex.exe --port 10 call GetStatus) >"$dir/call.txt" 2>>"$CHATTER"
  expect "norvex.exe --port 10 call GetStatus" '^GetStatus: 0 ' "$dir/call.txt"
  printf '%s\n' 'StartReceipt 0 0 0 0 0' 'ItemReceiptExx "Хлеб" 0 0 0 "" "45.50" "1000" 0' \
    'TenderReceiptEx 0 "100.00" 0 ""' 'CloseReceipt' >"$dir/sale.txt"
  # On COM10 alone: its tape shows the port was the one named.
  (cd "$dir" && timeout 120 "$WINE" ./norvex.exe --device '\\.\COM10' run sale.txt) >"$dir/run.txt" 2>>"$CHATTER"
  expect "norvex.exe run sale.txt" '^CloseReceipt: 0 ' "$dir/run.txt"
  # A port Windows does not have: the library's text with the port's path, exit code 1.
  status=0
  (cd "$dir" && timeout 120 "$WINE" ./norvex.exe --device COM7 call GetStatus) >"$dir/missing.txt" 2>&1 || status=$?
  [ "$status" -eq 1 ] || { echo "norvex.exe on a missing COM7 ended with $status, not 1" >&2; exit 1; }
  expect "norvex.exe --device COM7" '\\\\\.\\COM7: missing: ' "$dir/missing.txt"
  # Names Windows has no port by: refused before the library is asked.
  for device in /dev/ttyS0 COM0 COM COMX COM1000 '\\.\COMA'; do
    status=0
    (cd "$dir" && timeout 120 "$WINE" ./norvex.exe --device "$device" status) >"$dir/refused.txt" 2>&1 || status=$?
    [ "$status" -eq 1 ] || { echo "norvex.exe --device $device ended with $status, not 1" >&2; exit 1; }
    expect "norvex.exe --device $device" 'is no COM port' "$dir/refused.txt"
  done
  # A port's name in any case.
  (cd "$dir" && timeout 120 "$WINE" ./norvex.exe --device com10 status) >"$dir/lower.txt" 2>>"$CHATTER"
  expect "norvex.exe --device com10 status" '^GetStatus: 0 ' "$dir/lower.txt"
  # The service is not in the Windows build: it says so.
  status=0
  (cd "$dir" && timeout 120 "$WINE" ./norvex.exe serve --device COM1) >"$dir/serve.txt" 2>&1 || status=$?
  [ "$status" -eq 1 ] || { echo "norvex.exe serve ended with $status, not 1" >&2; exit 1; }
  expect "norvex.exe serve" 'without the HTTP service' "$dir/serve.txt"
  stop_emulator
  receipts=$(grep -c "ЧЕК ПРОДАЖИ" "$dir/com10/tape.txt" || true)
  [ "$receipts" -eq 1 ] || { echo "COM10's register printed $receipts sale receipts, not 1" >&2; exit 1; }
  receipts=$(grep -c "ЧЕК ПРОДАЖИ" "$dir/com1/tape.txt" || true)
  [ "$receipts" -eq 0 ] || { echo "COM1's register printed $receipts sale receipts, not 0" >&2; exit 1; }
  echo "norvex.exe: status, call and run on COM1 and COM10; passed"
}

for arch in $ARCHS; do
  start=$SECONDS
  if [ "$arch" = x86 ]; then
    say "x86: Norvex.dll of $OUT32 in a 32-bit Wine prefix"
    use_prefix "$OUT32" win32 wine
    out=$OUT32
  else
    say "x64: Norvex.dll of $OUT64 in a 64-bit Wine prefix"
    use_prefix "$OUT64" win64 "$WINE64"
    out=$OUT64
  fi
  run_in "$out" "$WORK/run"
  run_in "$out" "$WORK/Касса"
  run_link_hosts "$out" "$WORK/linked"
  run_tool "$out" "$WORK/tool"
  WINE=$WINE EMU=$EMU LINK=$LINK bash "$ROOT/scripts/test-wine-msi.sh" "$arch" "$out" "$OUT32/bundle/norvex-$VERSION-windows"
  WINE=$WINE bash "$ROOT/scripts/test-wine-service.sh" "$arch" "$out"
  wineserver -k >/dev/null 2>&1 || true
  say "$arch: passed in $((SECONDS - start))s"
done
say "Wine: passed in ${SECONDS}s"
