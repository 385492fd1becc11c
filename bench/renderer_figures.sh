#!/usr/bin/env bash
# Builds the measurement tools and prints the renderer's figures: the alias
# figure, the PWM carrier's level, the step kernel's response and the speed
# ratios (alias_bench), then the Google Benchmark runs (renderer_bench).
#   bash bench/renderer_figures.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
LURVIK_TARGET="alias_bench renderer_bench" bash scripts/build.sh "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLURVIK_BENCH=ON >/dev/null
"$dir/alias_bench"
"$dir/renderer_bench" --benchmark_min_time=1
