#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz) with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, then runs each for FUZZ_SECONDS (default 25) starting from its
# committed corpus. New inputs go to a scratch folder, so the corpus stays as committed.
# Prints the executions of every run; fails on the first finding (the reproducer is kept in
# the build folder).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --fuzz
BUILD=${BUILD:-build-fuzz}
SECS=${FUZZ_SECONDS:-25}
targets=(link answers)
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVEX_FUZZ=ON \
  -DNORVEX_EMULATOR=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"
for t in "${targets[@]}"; do
  scratch=$(mktemp -d)
  log="$BUILD/fuzz_$t.log"
  rc=0
  (cd "$BUILD" && "tests/fuzz/fuzz_$t" -max_total_time="$SECS" -timeout=10 -print_final_stats=1 \
     -artifact_prefix="$PWD/crash_$t-" "$scratch" "$OLDPWD/tests/fuzz/corpus/$t") >"$log" 2>&1 || rc=$?
  rm -rf "$scratch"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 || true)
  echo "fuzz_$t: ${execs:-?} executions in ${SECS} s (${rate:-?}/s), ${cov:-cov: ?}"
  if [ "$rc" -ne 0 ]; then
    tail -n 60 "$log"
    echo "fuzz_$t failed (exit $rc); see $log"
    exit 1
  fi
done
