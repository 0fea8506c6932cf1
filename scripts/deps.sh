#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
set -euo pipefail
# --windows adds the cross toolchain; --browser adds Chromium for the web console's browser test.
need=(cmake g++ make pkg-config libsqlite3-dev libzint-dev libgtest-dev libgmock-dev libcpp-httplib-dev
      nlohmann-json3-dev)
if [ "${1:-}" = "--windows" ]; then
  need+=(g++-mingw-w64-i686-posix binutils-mingw-w64-i686)
fi
if [ "${1:-}" = "--browser" ]; then
  need+=(chromium)
fi
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
