#!/usr/bin/env bash
# Installs what is missing, then builds and tests lurvik five ways, warnings
# as errors throughout:
#   1. g++, RelWithDebInfo: the test suite;
#   2. g++, Debug, under AddressSanitizer + UndefinedBehaviorSanitizer: the suite;
#   3. g++, Release (-O3) with Debian's hardening flags (dpkg-buildflags):
#      the suite, then its Debian package (cpack -G DEB), whose contents are
#      listed and checked, which lintian passes without an error or warning,
#      and whose program is run; then an install into a temporary prefix;
#   4. clang++, RelWithDebInfo, with the libFuzzer targets: the suite;
#   5. every fuzz target at once, for LURVIK_FUZZ_SECONDS (default 60) each.
# Each suite also replays the fuzz seeds and tests/fuzz/regressions/.
# LURVIK_JOBS caps the parallel jobs (default: every processor).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --test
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

step "g++ Release, with the hardening flags of a Debian build"
# hardening=+all: also -z now (lintian's hardening-no-bindnow). The build
# type's -O3 comes after the flags' -O2 and so wins.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
bash scripts/build.sh build-release -DCMAKE_BUILD_TYPE=Release -DLURVIK_TESTS=ON -DLURVIK_BENCH=OFF \
  -DLURVIK_WERROR=ON \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
ctest --test-dir build-release --output-on-failure -j "$jobs"

step "Debian package of the Release build"
rm -f build-release/lurvik_*.deb
(cd build-release && cpack -G DEB >/dev/null)
debs=(build-release/lurvik_*.deb)
deb=${debs[0]}
dpkg-deb -I "$deb"
dpkg-deb -c "$deb"
fail() { echo "test.sh: $deb: $*" >&2; exit 1; }
# What cmake --install installs, under its prefix: the package holds exactly
# these files under /usr, and an install into a fresh prefix makes them all.
installed="bin/lurvik
share/bash-completion/completions/lurvik
share/doc/lurvik/changelog.gz
share/doc/lurvik/copyright
share/lurvik/demo.wav
share/man/man1/lurvik.1.gz"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sed 's|^\./usr/||' | LC_ALL=C sort)
[ "$files" = "$installed" ] || fail "holds other files than the install:
$(diff <(echo "$installed") <(echo "$files") || true)"
# lintian: Debian's checks of a package (copyright, changelog, manual page,
# control fields, ...); any error or warning fails, and so does any of its
# hardening tags, which it gives only as information.
lint=$(lintian --display-info --fail-on error,warning "$deb" 2>/dev/null) || fail "lintian finds fault:
$lint"
[ -z "$lint" ] || printf 'lintian:\n%s\n' "$lint"
if grep -q 'hardening-' <<<"$lint"; then fail "built without the hardening flags"; fi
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
cmp "$unpacked/usr/share/bash-completion/completions/lurvik" packaging/lurvik.bash-completion \
  || fail "the bash completion differs from packaging/lurvik.bash-completion"
echo "package ok: $deb"

step "cmake --install of the Release build into a temporary prefix"
prefix=$(mktemp -d)
trap 'rm -rf "$unpacked" "$prefix"' EXIT
cmake --install build-release --prefix "$prefix" >/dev/null
files=$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$files" = "$installed" ] || { echo "test.sh: cmake --install --prefix: other files than expected:" >&2
  diff <(echo "$installed") <(echo "$files") >&2; exit 1; }
echo "install ok: $prefix"

step "clang++ RelWithDebInfo, with the fuzzers"
CXX=clang++ bash scripts/build.sh build-clang -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLURVIK_TESTS=ON \
  -DLURVIK_BENCH=OFF -DLURVIK_WERROR=ON -DLURVIK_FUZZ=ON
ctest --test-dir build-clang --output-on-failure -j "$jobs"

step "fuzzing, ${LURVIK_FUZZ_SECONDS:-60} s per target"
bash scripts/fuzz.sh build-clang "${LURVIK_FUZZ_SECONDS:-60}"
