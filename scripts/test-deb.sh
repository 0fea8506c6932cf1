#!/usr/bin/env bash
# Builds the Debian packages (libnorvex1, libnorvex-dev, norvex-tools), holds them to lintian
# (no error, no warning), installs them with dpkg and uses them as a user would: a C host
# built with pkg-config and with find_package(norvex), `norvex --emulator call GetStatus`,
# and the Python package (when bindings/python has one) against the installed library. The
# service norvex-tools ships: its unit verified by systemd-analyze and left disabled, its
# settings a conffile, its system user in the serial group and able to reach a register on
# a device of that group. The packages are purged at the end, also when a step fails (the
# system user stays, as Debian advises). Needs root (dpkg -i).
#   BUILD=<dir>  the build directory for the packages (default build-deb)
set -euo pipefail

start=$SECONDS
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build-deb}
case $BUILD in /*) ;; *) BUILD=$PWD/$BUILD ;; esac
PACKAGES=(norvex-tools libnorvex-dev libnorvex1)
say() { echo "== $*" >&2; }
fail() { echo "test-deb: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || fail "installs packages with dpkg: run as root"
bash "$ROOT/scripts/deps.sh" --deb
# Known to dpkg in any state but not-installed (removed with its config files left counts).
installed() {
  local status
  status=$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) || return 1
  [ "${status##* }" != not-installed ]
}
for p in "${PACKAGES[@]}"; do
  ! installed "$p" || fail "$p is installed already; this test installs and purges it: dpkg --purge it first"
done

# The system user an earlier run left (purging keeps it) goes, so that the install makes it.
if getent passwd norvex >/dev/null; then
  deluser --quiet --system norvex
  ! getent group norvex >/dev/null || delgroup --quiet --system norvex
fi

WORK=$(mktemp -d)
ours=""
finish() {
  [ -z "$ours" ] || dpkg --purge "${PACKAGES[@]}" >/dev/null || true
  rm -rf "$WORK"
}
trap finish EXIT

say "packages"
# The installed command has the /usr paths compiled in; Debian's libraries go to the multiarch
# directory that GNUInstallDirs picks for /usr. cpack builds only what is installed.
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVEX_TESTS=OFF -DNORVEX_BENCH=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target norvex-installables >/dev/null
rm -f "$BUILD"/*.deb
(cd "$BUILD" && cpack -G DEB >/dev/null)
debs=()
for p in "${PACKAGES[@]}"; do
  deb=$(ls "$BUILD/${p}_"*.deb)
  debs+=("$deb")
  echo "$(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"
done
# Built with libpq, the tools bring the chain's store and depend on libpq5.
if pkg-config --exists libpq; then
  dpkg-deb -f "$BUILD"/norvex-tools_*.deb Depends | grep -q "libpq5" || fail "norvex-tools does not depend on libpq5"
fi

say "lintian"
out=$(lintian --fail-on error,warning "${debs[@]}" 2>&1) && rc=0 || rc=$?
# lintian warns that it runs as root; its findings are what counts.
out=$(grep -v "running with root privileges" <<<"$out" || true)
if [ "$rc" -ne 0 ] || [ -n "$out" ]; then
  echo "$out"
  fail "lintian: findings (exit $rc)"
fi
echo "no errors, no warnings"

say "install"
ours=1
dpkg -i "${debs[@]}" >/dev/null
# The ldconfig trigger ran: the loader finds the library by its SONAME.
# (The cache is read whole first: grep -q ending the pipe early would fail it under pipefail.)
in_cache() { ldconfig -p >"$WORK/ld.cache" && grep -q "libnorvex.so.1 " "$WORK/ld.cache"; }
in_cache || fail "libnorvex.so.1 is not in the loader's cache"
cd "$WORK"

# The installed emulator serves each host run in turn.
run_host() { bash "$ROOT/scripts/with-emu.sh" /usr/bin/norvex-emu "$@"; }

say "host built with pkg-config"
pkg-config --modversion norvex
cc -std=c99 -Wall -Wextra -Werror -o "$WORK/host-pc" "$ROOT/tests/install/host.c" $(pkg-config --cflags --libs norvex)
run_host "$WORK/host-pc"

say "host built with find_package(norvex)"
cmake -S "$ROOT/tests/install" -B "$WORK/cmake" -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" >/dev/null
cmake --build "$WORK/cmake" >/dev/null
run_host "$WORK/cmake/host"

say "norvex --emulator call GetStatus"
out=$(norvex --emulator call GetStatus) && rc=0 || rc=$?
echo "$out"
[ "$rc" -eq 0 ] || fail "norvex exited with $rc"
grep -q '^GetStatus: 0 ' <<<"$out" || fail "no 'GetStatus: 0' line"

if pkg-config --exists libpq; then
  say "norvex store"
  out=$(norvex store --help) || fail "norvex store --help failed"
  head -1 <<<"$out"
  [ -f /usr/share/doc/norvex-tools/chain-store.md ] || fail "the chain's store's page is not installed"
fi

say "norvex-serve.service"
unit=/lib/systemd/system/norvex-serve.service
defaults=/etc/default/norvex-serve
[ -f "$unit" ] || fail "$unit is not installed"
# A key or value it does not take is only a warning to systemd-analyze: any word from it fails.
out=$(systemd-analyze verify "$unit" 2>&1) && rc=0 || rc=$?
[ "$rc" -eq 0 ] && [ -z "$out" ] || fail "systemd-analyze verify $unit (exit $rc): $out"
echo "systemd-analyze verify: no findings"
[ ! -e /etc/systemd/system/multi-user.target.wants/norvex-serve.service ] || fail "the unit was enabled at install"
dpkg-query -W -f='${Conffiles}\n' norvex-tools | grep -q "^ $defaults " || fail "$defaults is not a conffile"
IFS=: read -r _ _ uid _ _ home shell < <(getent passwd norvex) || fail "no user norvex"
[ "$uid" -lt 1000 ] && [ "$shell" = /usr/sbin/nologin ] || fail "norvex is not a system user ($uid, $shell)"
id -nG norvex | tr ' ' '\n' | grep -qx dialout || fail "norvex is not in the group dialout"
echo "system user norvex ($uid, home $home) in: $(id -nG norvex)"
# The service's user opens a register on a device of the serial group, as on a till.
out=$(run_host sh -c 'chgrp dialout "$NORVEX_TTY" && chmod 0660 "$NORVEX_TTY" &&
                      runuser -u norvex -- norvex detect "$NORVEX_TTY"') && rc=0 || rc=$?
echo "$out"
[ "$rc" -eq 0 ] && grep -q "^/dev/.*: register at 115200 baud" <<<"$out" || fail "user norvex finds no register"
# What the service would have left there, for the purge to take away.
install -d -o norvex -g norvex -m 0700 /var/lib/norvex

if [ -f "$ROOT/bindings/python/pyproject.toml" ]; then
  say "Python package against the installed library"
  # Its wheel, built by the system's setuptools and wheel (Debian's /usr/bin/python3, not another
  # python3 on PATH) without the network.
  PYTHON3=/usr/bin/python3 bash "$ROOT/bindings/python/build-wheel.sh" "$WORK/dist"
  /usr/bin/python3 -m venv --system-site-packages "$WORK/venv"
  "$WORK/venv/bin/python" -m pip install --quiet --no-index --no-cache-dir "$WORK"/dist/norvex-*.whl
  cat >"$WORK/sale.py" <<'EOF'
import os
import norvex

assert "NORVEX_LIBRARY" not in os.environ
with norvex.Driver(device=os.environ["NORVEX_TTY"]) as kkm:
    kkm.StartReceipt(0, 0, 0, 0, 0)
    kkm.ItemReceipt("Хлеб", 0, 0, 0, 4550, 1000, 0)
    kkm.TenderReceipt(0, 5000, 0)
    kkm.CloseReceipt()
with open("/proc/self/maps") as maps:
    loaded = sorted({line.split()[-1] for line in maps if "libnorvex" in line})
print("sale closed by", norvex.__file__, "with", " ".join(loaded))
assert "site-packages" in norvex.__file__, norvex.__file__
assert loaded == [os.path.realpath("/usr/lib/" + os.environ["MULTIARCH"] + "/libnorvex.so.1")], loaded
EOF
  run_host env -u NORVEX_LIBRARY NORVEX_DATA_DIR="$WORK" MULTIARCH="$(dpkg-architecture -qDEB_HOST_MULTIARCH)" \
    "$WORK/venv/bin/python" "$WORK/sale.py"
fi

say "purge"
cd "$ROOT"
dpkg --purge "${PACKAGES[@]}" >/dev/null
ours=""
for p in "${PACKAGES[@]}"; do
  ! installed "$p" || fail "$p is still installed"
done
for f in /usr/bin/norvex /usr/bin/norvex-emu /usr/include/norvex.h "$unit" "$defaults" /var/lib/norvex; do
  [ ! -e "$f" ] || fail "$f is still there"
done
getent passwd norvex >/dev/null || fail "the system user norvex went with the purge"
[ ! -e /etc/systemd/system/norvex-serve.service ] || fail "the unit is still masked after the purge"
! in_cache || fail "libnorvex.so.1 is still in the loader's cache"
say "three packages built, lint-clean, installed, used and purged in $((SECONDS - start)) s"
