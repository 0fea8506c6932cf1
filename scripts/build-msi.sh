#!/usr/bin/env bash
# build-msi.sh ARCH OUT BUNDLE VERSION [DEST]: DEST/norvex-VERSION-ARCH.msi (DEST: OUT), which
# installs into Program Files\norvex what the bundle BUNDLE (made by scripts/build-windows.sh)
# has for the bitness ARCH (x86 or x64), with the build directory OUT's norvex.exe when there is
# one, laid out as it is installed in DEST/msi/stage (see packaging/windows/msi.py). Debian's
# wixl builds it. scripts/test-wine-msi.sh also calls it with a later VERSION to test an upgrade.
set -euo pipefail
[ $# -eq 4 ] || [ $# -eq 5 ] || { echo "usage: build-msi.sh x86|x64 BUILD-DIR BUNDLE-DIR VERSION [DEST]" >&2; exit 2; }
ROOT=$(cd "$(dirname "$0")/.." && pwd)
arch=$1 out=$2 top=$3 version=$4 dest=${5:-$2}
stage=$dest/msi/stage
msi=$dest/norvex-$version-$arch.msi
command -v wixl >/dev/null || bash "$ROOT/scripts/deps.sh" --windows
rm -rf "$stage" && mkdir -p "$stage/include" "$stage/bindings/csharp" "$stage/bindings/python" "$stage/docs"
cp "$top/$arch/Norvex.dll" "$top/$arch/Norvex.def" "$top/$arch/Norvex.lib" "$stage/"
if [ -f "$out/norvex.exe" ]; then
  cp "$out/norvex.exe" "$stage/"
  cp "$ROOT/tools/serve/openapi.json" "$stage/docs/"
fi
cp "$top/norvex.h" "$stage/include/"
cp "$top/Norvex.cs" "$top/Till.cs" "$top/Norvex.csproj" "$stage/bindings/csharp/"
cp "$top"/python/*.whl "$stage/bindings/python/"
cp "$top/README.txt" "$stage/docs/"
cp "$top/LICENSE.txt" "$top/THIRD-PARTY-NOTICES.txt" "$stage/"
python3 "$ROOT/packaging/windows/msi.py" --arch "$arch" --version "$version" --stage "$stage" \
  --output "$dest/msi/norvex.wxs"
rm -f "$msi"
# The files are named relative to the stage. wixl warns about the attributes of WiX it does
# not model (none that this package needs).
(cd "$stage" && wixl -a "$arch" -o "$msi" ../norvex.wxs) 2> >(grep -v "has no property named" >&2)
msiinfo export "$msi" File | grep "Norvex.dll" >/dev/null || { echo "$msi does not install Norvex.dll" >&2; exit 1; }
echo "$msi"
