#!/usr/bin/env bash
# Builds the benchmarks and runs each of them; every program prints its own figures side by
# side. Extra arguments go to every program (for example --library PATH of another build).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
BUILD=${BUILD:-build}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${CMAKE_ARGS:-} >/dev/null
targets=()
for src in bench/*.cpp; do
  # The chain's store's benchmark is built where libpq is found.
  [ "$src" != bench/store.cpp ] || pkg-config --exists libpq || continue
  targets+=("bench_$(basename "$src" .cpp)")
done
cmake --build "$BUILD" -j"$(nproc)" --target "${targets[@]}"
for t in "${targets[@]}"; do
  "$BUILD/bench/$t" "$@"
  echo
done
# The link's benchmark takes options of its own (scripts/bench-link.sh --help).
BUILD=$BUILD bash scripts/bench-link.sh
