#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# --windows adds the cross toolchain and msitools (wixl builds the MSIs); --browser adds Chromium for the web console's browser
# test; --prometheus adds promtool (the metrics and the example alerting rules read by
# Prometheus' own tool; without its recommended extras); --fuzz adds clang with libFuzzer; --deb adds what scripts/test-deb.sh needs to make,
# lint, verify (the service's unit) and use the Debian packages. Flags may be combined.
# python3-pytest, python3-venv with pip, setuptools and wheel (the Python package's wheel built
# offline and installed into a fresh environment), mypy (the package and the docs' Python
# examples checked with --strict) and mono with its build tools (about 70 s to install) run the Python and C#
# bindings' tests. libpq-dev builds the chain's store; postgresql is the server its tests start
# (each its own cluster in a temporary folder: the system's cluster is not used). curl posts the
# demo's sale to norvex serve.
set -euo pipefail
need=(cmake g++ make pkg-config curl libsqlite3-dev libzint-dev libgtest-dev libgmock-dev libcpp-httplib-dev
      nlohmann-json3-dev python3-pytest python3-venv python3-pip python3-setuptools python3-wheel mypy
      python3-prometheus-client mono-devel mono-xbuild mono-runtime libmono-i18n-other4.0-cil
      libpq-dev postgresql)
lean=()   # installed without their recommended packages
for flag in "$@"; do
  case $flag in
    --windows) need+=(g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wixl msitools) ;;   # wixl builds the MSIs
    --browser) need+=(chromium) ;;
    --prometheus) lean+=(prometheus) ;;
    --fuzz) need+=(clang libclang-rt-14-dev) ;;   # libFuzzer and the sanitizer runtimes of clang 14
    --deb) need+=(dpkg-dev file lintian adduser systemd) ;;   # systemd-analyze
    *) echo "deps.sh: unknown option $flag" >&2; exit 2 ;;
  esac
done
missing() {
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}
SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
updated=""
apt_install() {   # apt_install [apt-get option...] -- package...
  local opts=()
  while [ "$1" != -- ]; do opts+=("$1"); shift; done
  shift
  [ $# -gt 0 ] || return 0
  [ -n "$updated" ] || { $SUDO apt-get update -qq; updated=1; }
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${opts[@]}" "$@"
}
mapfile -t m < <(missing "${need[@]}")
apt_install -- "${m[@]}"
mapfile -t m < <(missing "${lean[@]}")
apt_install --no-install-recommends -- "${m[@]}"
