#!/usr/bin/env bash
# Installs what lurvik needs on a Debian 12 machine, only what is missing:
# scripts/setup.sh installs what building and playing need (scripts/demo.sh),
# scripts/setup.sh --test also the test, fuzz and package kit (scripts/test.sh).
set -euo pipefail
# ALSA's headers are not needed (its error handler is found at run time);
# gzip compresses the manual page and the changelog that are installed.
packages=(cmake g++ ninja-build pkg-config libsdl2-dev libsoxr-dev libsndfile1-dev gzip)
case ${1:-} in
  "") ;;
  --test)
    # GoogleTest and Google Benchmark build the suite and the benchmarks, sox
    # makes their signals; clang and its runtimes (libclang-rt-14-dev: the
    # sanitizers' and libFuzzer's) build the clang tree and the fuzzers;
    # groff-base and man-db check the manual page; dpkg-dev's dpkg-shlibdeps
    # finds the Debian package's dependencies and its dpkg-buildflags gives
    # the hardening flags; lintian checks the package.
    packages+=(libgtest-dev libbenchmark-dev sox clang libclang-rt-14-dev groff-base man-db dpkg-dev lintian) ;;
  *)
    echo "usage: scripts/setup.sh [--test]" >&2
    exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing: ${missing[*]}" >&2
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
