#!/usr/bin/env bash
# Installs what is missing, then builds and tests lurvik five ways, warnings
# as errors throughout:
#   1. g++, RelWithDebInfo: the test suite;
#   2. g++, Debug, under AddressSanitizer + UndefinedBehaviorSanitizer: the suite;
#   3. g++, Release (-O3): the suite;
#   4. clang++, RelWithDebInfo, with the libFuzzer targets: the suite;
#   5. every fuzz target at once, for LURVIK_FUZZ_SECONDS (default 60) each.
# Each suite also replays the fuzz seeds and tests/fuzz/regressions/.
# LURVIK_JOBS caps the parallel jobs (default: every processor).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=${LURVIK_JOBS:-$(nproc)}
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs
step() { printf '\n== %s\n' "$*"; }

step "g++ RelWithDebInfo"
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLURVIK_TESTS=ON -DLURVIK_WERROR=ON
ctest --test-dir build --output-on-failure -j "$jobs"

step "g++ Debug, AddressSanitizer + UndefinedBehaviorSanitizer"
bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DLURVIK_SANITIZE=ON -DLURVIK_TESTS=ON \
  -DLURVIK_BENCH=OFF -DLURVIK_WERROR=ON
ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

step "g++ Release"
bash scripts/build.sh build-release -DCMAKE_BUILD_TYPE=Release -DLURVIK_TESTS=ON -DLURVIK_BENCH=OFF \
  -DLURVIK_WERROR=ON
ctest --test-dir build-release --output-on-failure -j "$jobs"

step "clang++ RelWithDebInfo, with the fuzzers"
CXX=clang++ bash scripts/build.sh build-clang -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLURVIK_TESTS=ON \
  -DLURVIK_BENCH=OFF -DLURVIK_WERROR=ON -DLURVIK_FUZZ=ON
ctest --test-dir build-clang --output-on-failure -j "$jobs"

step "fuzzing, ${LURVIK_FUZZ_SECONDS:-60} s per target"
bash scripts/fuzz.sh build-clang "${LURVIK_FUZZ_SECONDS:-60}"
