#!/usr/bin/env bash
# Installs what is missing, builds, and runs the test suite twice:
# plainly, and under AddressSanitizer + UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLURVIK_TESTS=ON
ctest --test-dir build --output-on-failure -j "$jobs"
bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DLURVIK_SANITIZE=ON -DLURVIK_TESTS=ON -DLURVIK_BENCH=OFF
ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"
