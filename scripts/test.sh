#!/usr/bin/env bash
# Installs what is missing, then builds and tests lurvik five ways, warnings
# as errors throughout:
#   1. g++, RelWithDebInfo: the test suite;
#   2. g++, Debug, under AddressSanitizer + UndefinedBehaviorSanitizer: the suite;
#   3. g++, Release (-O3): the suite, then its Debian package (cpack -G DEB),
#      whose contents are listed and checked and whose program is run;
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

step "Debian package of the Release build"
rm -f build-release/lurvik_*.deb
(cd build-release && cpack -G DEB >/dev/null)
debs=(build-release/lurvik_*.deb)
deb=${debs[0]}
dpkg-deb -I "$deb"
dpkg-deb -c "$deb"
fail() { echo "test.sh: $deb: $*" >&2; exit 1; }
contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for f in ./usr/bin/lurvik ./usr/share/man/man1/lurvik.1.gz ./usr/share/lurvik/demo.wav; do
  grep -qxF "$f" <<<"$contents" || fail "no $f"
done
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libsdl2-2.0-0 libsndfile1 libsoxr0; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
# The packaged program, unpacked beside the build: its version, its manual
# page and the demo to the end.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
"$unpacked/usr/bin/lurvik" --version
warnings=$(MANWIDTH=80 man --warnings -l "$unpacked/usr/share/man/man1/lurvik.1.gz" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "the manual page: $warnings"
LURVIK_OUT=null "$unpacked/usr/bin/lurvik" "$unpacked/usr/share/lurvik/demo.wav" >/dev/null
echo "package ok: $deb"

step "clang++ RelWithDebInfo, with the fuzzers"
CXX=clang++ bash scripts/build.sh build-clang -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLURVIK_TESTS=ON \
  -DLURVIK_BENCH=OFF -DLURVIK_WERROR=ON -DLURVIK_FUZZ=ON
ctest --test-dir build-clang --output-on-failure -j "$jobs"

step "fuzzing, ${LURVIK_FUZZ_SECONDS:-60} s per target"
bash scripts/fuzz.sh build-clang "${LURVIK_FUZZ_SECONDS:-60}"
