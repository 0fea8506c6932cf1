#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# --windows adds the cross toolchain; --browser adds Chromium for the web console's browser
# test; --fuzz adds clang with libFuzzer; --deb adds what scripts/test-deb.sh needs to make,
# lint, verify (the service's unit) and use the Debian packages. Flags may be combined.
# python3-pytest, python3-venv with pip, setuptools and wheel (the Python package's wheel built
# offline and installed into a fresh environment), mypy (the package and the READMEs' Python
# examples checked with --strict) and mono with its build tools (about 70 s to install) run the Python and C#
# bindings' tests.
set -euo pipefail
need=(cmake g++ make pkg-config libsqlite3-dev libzint-dev libgtest-dev libgmock-dev libcpp-httplib-dev
      nlohmann-json3-dev python3-pytest python3-venv python3-pip python3-setuptools python3-wheel mypy
      mono-devel mono-xbuild mono-runtime libmono-i18n-other4.0-cil)
for flag in "$@"; do
  case $flag in
    --windows) need+=(g++-mingw-w64-i686-posix binutils-mingw-w64-i686) ;;
    --browser) need+=(chromium) ;;
    --fuzz) need+=(clang libclang-rt-14-dev) ;;   # libFuzzer and the sanitizer runtimes of clang 14
    --deb) need+=(dpkg-dev file lintian adduser systemd) ;;   # systemd-analyze
    *) echo "deps.sh: unknown option $flag" >&2; exit 2 ;;
  esac
done
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
