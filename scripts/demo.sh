#!/usr/bin/env bash
# Installs what is missing, builds lurvik and plays the bundled demo on the
# default emulated machine (PC-9801-86 board), live on the sound device.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
LURVIK_TARGET=lurvik bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
exec build/lurvik "$@" demo/demo.wav
