#!/usr/bin/env bash
# test-wine-msi.sh ARCH OUT BUNDLE: the MSI of the build directory OUT (scripts/build-windows.sh)
# under Wine, in the prefix WINEPREFIX that scripts/test-wine.sh prepared for the bitness ARCH
# (x86 or x64), whose loader is WINE. msiexec /i installs it into Program Files\norvex; a
# later build of it (BUNDLE's files with the next version) installed over it upgrades it, leaving
# one norvex installed; msiexec /x removes the program's files and keeps %ProgramData%\norvex.
# With norvex.exe in the build, the feature Service too, against norvex-emu (EMU) on the link
# LINK that COM1 points at.
set -euo pipefail
shopt -s inherit_errexit
[ $# -eq 3 ] || { echo "usage: test-wine-msi.sh x86|x64 BUILD-DIR BUNDLE-DIR (WINEPREFIX, WINE set)" >&2; exit 2; }
ROOT=$(cd "$(dirname "$0")/.." && pwd)
arch=$1 out=$2 bundle=$3
: "${WINEPREFIX:?}" "${WINE:?}"
say() { echo "== $*" >&2; }
fail() { echo "$*" >&2; exit 1; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$out/CMakeCache.txt")
msi=$out/norvex-$version-$arch.msi
[ -f "$msi" ] || fail "$msi is missing: run scripts/build-windows.sh first"
# Windows Installer compares the first three numbers of a version: the next build is one more.
newer=$(echo "$version" | awk -F. -v OFS=. '{ $3 += 1; print }')
work=$out/wine/msi
rm -rf "$work" && mkdir -p "$work"
bash "$ROOT/scripts/build-msi.sh" "$arch" "$out" "$bundle" "$newer" "$work" >/dev/null

# Each bitness runs in a prefix of its own, where its Program Files is "Program Files".
program=$WINEPREFIX/drive_c/Program\ Files/norvex
data=$WINEPREFIX/drive_c/ProgramData/norvex
windows_path() { "$WINE" winepath -w "$1" 2>/dev/null; }
msiexec() {   # msiexec /i|/x PACKAGE [PROPERTY=VALUE...]
  local action=$1 package=$2 status=0
  shift 2
  # A generous bound: it takes seconds, but a stuck installer must not hang CI.
  timeout 300 "$WINE" msiexec "$action" "$(windows_path "$package")" /qn "$@" || status=$?
  [ "$status" -eq 0 ] || fail "msiexec $action $(basename "$package") $*: exit code $status"
}
# The DisplayVersion of every norvex product Windows Installer registered.
installed() {
  "$WINE" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null |
    tr -d '\r' | awk '$1 == "DisplayName" { name = $3 } $1 == "DisplayVersion" && name == "norvex" { print $3 }'
}

# msiexec /x removed every program file and kept the data.
removed() {
  local left
  [ -z "$(installed)" ] || fail "norvex $(installed) is still installed after msiexec /x"
  left=$(find "$program" -type f 2>/dev/null || true)
  [ -z "$left" ] || fail "msiexec /x left in Program Files\\norvex: $left"
  [ "$(cat "$data/kept.txt" 2>/dev/null)" = ledger ] || fail "msiexec /x did not keep %ProgramData%\\norvex"
}

say "$arch: msiexec /i $(basename "$msi")"
msiexec /i "$msi"
for f in Norvex.dll Norvex.def Norvex.lib include/norvex.h bindings/csharp/Norvex.cs bindings/csharp/Till.cs \
         bindings/csharp/Norvex.csproj "bindings/python/norvex-$version-py3-none-any.whl" docs/README.txt \
         LICENSE.txt THIRD-PARTY-NOTICES.txt; do
  [ -f "$program/$f" ] || fail "msiexec /i left no $f in Program Files\\norvex"
done
if [ -f "$out/norvex.exe" ]; then
  for f in norvex.exe docs/openapi.json; do
    [ -f "$program/$f" ] || fail "msiexec /i left no $f in Program Files\\norvex"
  done
fi
cmp -s "$program/Norvex.dll" "$out/Norvex.dll" || fail "Program Files\\norvex\\Norvex.dll is not the $arch build's"
[ "$(installed)" = "$version" ] || fail "installed norvex: '$(installed)', not $version"
# What the service and the library keep there: the MSI never owns it.
mkdir -p "$data" && echo "ledger" >"$data/kept.txt"

say "$arch: upgrade to $newer"
msiexec /i "$work/norvex-$newer-$arch.msi"
[ "$(installed)" = "$newer" ] || fail "after the upgrade norvex is installed as '$(installed)', not $newer alone"
cmp -s "$program/Norvex.dll" "$out/Norvex.dll" || fail "the upgrade left no Norvex.dll"

say "$arch: msiexec /x"
msiexec /x "$work/norvex-$newer-$arch.msi"
removed
say "$arch: MSI installed, upgraded and removed"

# With norvex.exe: the feature Service, installed with a register on COM1 (norvex-emu), started
# by the service manager, rings a sale through its port, stops, and goes with msiexec /x.
if [ ! -f "$out/norvex.exe" ]; then
  say "$arch: this build has no norvex.exe: the MSI's feature Service is not tested"
  exit 0
fi
if [[ $("$WINE" "$out/norvex.exe" serve --device "" 2>&1) == *"built without the HTTP service"* ]]; then
  say "$arch: SKIPPED: norvex.exe serve does not run under Wine yet: the MSI's feature Service is not tested"
  exit 0
fi
: "${EMU:?the emulator}" "${LINK:?the link COM1 points at}"
port=18777
key='HKLM\System\CurrentControlSet\Services\norvex'
state() { "$WINE" sc query norvex 2>/dev/null | tr -d '\r' | awk '$1 == "STATE" { print $4 }'; }
wait_for() {   # wait_for STATE: bounded generously
  local i
  for i in $(seq 300); do
    [ "$(state)" = "$1" ] && return 0
    sleep 0.1
  done
  fail "the service norvex is $(state), not $1; its log: $(cat "$data/norvex-serve.log" 2>/dev/null)"
}
rm -f "$LINK"
"$EMU" --link "$LINK" --tape "$work/tape.txt" >"$work/emu.out" 2>&1 &
emu=$!
"$WINE" ping -n 3600 127.0.0.1 >/dev/null 2>&1 &   # Wine ends its services with the prefix's last program
keeper=$!
trap 'kill "$emu" "$keeper" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -L "$LINK" ] && break; sleep 0.1; done

say "$arch: msiexec /i ADDLOCAL=ALL REGISTERS=till1=COM1 PORT=$port"
msiexec /i "$msi" ADDLOCAL=ALL REGISTERS="till1=COM1" PORT="$port" ORIGINS="https://pos.example"
[ -f "$program/norvex.exe" ] || fail "msiexec /i left no norvex.exe"
"$WINE" reg query "$key" /v ImagePath 2>/dev/null | tr -d '\r' |
  grep -q -- 'serve --service --register till1=COM1 --port 18777 --allow-origin https://pos.example' ||
  fail "the service's command line: $("$WINE" reg query "$key" /v ImagePath 2>&1)"
"$WINE" net start norvex >/dev/null 2>&1 || true
wait_for RUNNING
for _ in $(seq 300); do [ -s "$data/norvex_serve.token" ] && break; sleep 0.1; done
token=$(tr -d '\r\n' <"$data/norvex_serve.token")
body='{"id": "msi-1", "type": "sale", "items": [{"name": "Хлеб", "price": 45.5, "quantity": 2}],
  "payments": [{"type": "cash", "amount": 100}]}'
answer=$(curl -sS --max-time 120 -H "Authorization: Bearer $token" \
  "http://127.0.0.1:$port/registers/till1/receipts" -d "$body") || fail "the sale could not be posted"
grep -q '"ok":true' <<<"$answer" || fail "the service did not ring the sale: $answer"
start=$SECONDS
"$WINE" net stop norvex >/dev/null 2>&1 || true
wait_for STOPPED
[ $((SECONDS - start)) -le 10 ] || fail "the service took $((SECONDS - start)) s to stop"
[ "$(grep -c "ЧЕК ПРОДАЖИ" "$work/tape.txt")" -eq 1 ] || fail "the register did not print the sale once"

say "$arch: msiexec /x with the service"
msiexec /x "$msi"
"$WINE" reg query "$key" >/dev/null 2>&1 && fail "msiexec /x left the service norvex"
removed
[ -s "$data/norvex_serve.token" ] || fail "msiexec /x did not keep the service's token"
say "$arch: the service installed by the MSI rang a sale, stopped and was removed"
