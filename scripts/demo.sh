#!/usr/bin/env bash
# Builds every program a user runs: the library, the emulator and the norvex command (with
# detect and serve). Then runs the library's demo against the built-in emulator, and rings one
# sale through norvex serve against an emulator of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
BUILD=${BUILD:-build}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target norvex norvex-emu norvex-demo norvex-cli
"$BUILD/demo/norvex-demo" "$@"
echo
echo "== a sale through the HTTP service, $BUILD/tools/norvex serve"
bash demo/serve-sale.sh "$BUILD/tools/norvex"
echo
echo "Built: $BUILD/libnorvex.so, $BUILD/emulator/norvex-emu, $BUILD/tools/norvex (see $BUILD/tools/norvex --help)"
