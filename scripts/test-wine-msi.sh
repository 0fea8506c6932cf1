#!/usr/bin/env bash
# test-wine-msi.sh ARCH OUT BUNDLE: the MSI of the build directory OUT (scripts/build-windows.sh)
# under Wine, in the prefix WINEPREFIX that scripts/test-wine.sh prepared for the bitness ARCH
# (x86 or x64), whose loader is WINE. msiexec /i installs it into Program Files\norvex; a
# later build of it (BUNDLE's files with the next version) installed over it upgrades it, leaving
# one norvex installed; msiexec /x removes the program's files and keeps %ProgramData%\norvex.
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

say "$arch: msiexec /i $(basename "$msi")"
msiexec /i "$msi"
for f in Norvex.dll Norvex.def Norvex.lib include/norvex.h bindings/csharp/Norvex.cs bindings/csharp/Till.cs \
         bindings/csharp/Norvex.csproj "bindings/python/norvex-$version-py3-none-any.whl" docs/README.txt \
         LICENSE.txt THIRD-PARTY-NOTICES.txt; do
  [ -f "$program/$f" ] || fail "msiexec /i left no $f in Program Files\\norvex"
done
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
[ -z "$(installed)" ] || fail "norvex $(installed) is still installed after msiexec /x"
left=$(find "$program" -type f 2>/dev/null || true)
[ -z "$left" ] || fail "msiexec /x left in Program Files\\norvex: $left"
[ "$(cat "$data/kept.txt" 2>/dev/null)" = ledger ] || fail "msiexec /x did not keep %ProgramData%\\norvex"
say "$arch: MSI installed, upgraded and removed"
