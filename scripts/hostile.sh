#!/usr/bin/env bash
# Calls every export with hostile arguments against the emulator (tests/hostile), in the
# sanitizer build by default: AddressSanitizer and UndefinedBehaviorSanitizer stop at the first
# fault. BUILD and CMAKE_ARGS choose another build; NORVEX_HOSTILE_SEED the shuffle seeds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
BUILD=${BUILD:-build-asan}
CMAKE_ARGS=${CMAKE_ARGS:--DNORVEX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug}
cmake -S . -B "$BUILD" ${CMAKE_ARGS} >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target test_hostile
cd "$BUILD/tests/hostile" && ./test_hostile --gtest_brief=1
