#!/usr/bin/env bash
# Configures and builds one tree: scripts/build.sh DIR [cmake options...]
# LURVIK_TARGET, when set, builds only those targets (names separated by spaces).
# Every script that builds goes through here.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1; shift
generator=()
# A tree configured before (perhaps by the plain cmake flow) keeps its generator.
[ -f "$dir/CMakeCache.txt" ] || generator=(-G Ninja)
cmake -S . -B "$dir" "${generator[@]}" "$@" >/dev/null
read -r -a targets <<<"${LURVIK_TARGET:-}"
cmake --build "$dir" ${targets[@]+--target "${targets[@]}"}
