#!/usr/bin/env bash
# Link benchmark: the library against a raw-link floor client over norvex-emu, figures side by
# side in one run (exchanges per second, CPU, system calls and instructions per exchange, a sale
# paced at 115200 baud against its wire time and the floor, log level 4 against 0).
#   scripts/bench-link.sh [norvex-bench-link options]
#   BASELINE=<git revision> scripts/bench-link.sh   # also measures that revision's library
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# The system-call and instruction counts need strace and valgrind; the rest runs without them.
missing=()
for p in strace valgrind; do
  command -v "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  { $SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"; } ||
    echo "bench-link: ${missing[*]} not installed; those figures are left out" >&2
fi
BUILD=${BUILD:-build}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target norvex norvex-emu norvex-bench-link
libs=()
if [ -n "${BASELINE:-}" ]; then
  base=$(mktemp -d /tmp/norvex-baseline.XXXXXX)
  trap 'rm -rf "$base"' EXIT
  git archive "$BASELINE" | tar -x -C "$base"
  cmake -S "$base" -B "$base/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVEX_TESTS=OFF -DNORVEX_EMULATOR=OFF >/dev/null
  cmake --build "$base/build" -j"$(nproc)" --target norvex >/dev/null
  libs+=(--lib "$BASELINE=$base/build/libnorvex.so")
fi
libs+=(--lib "this=$PWD/$BUILD/libnorvex.so")
"$BUILD/bench/link/norvex-bench-link" "${libs[@]}" "$@"
