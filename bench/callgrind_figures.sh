#!/usr/bin/env bash
# Prints the emulation's cost in instructions per second of audio, counted by
# callgrind (counts, not wall time): for each way of playing, the totals of a
# 4 s and a 12 s render of the same 44.1 kHz 16-bit stereo signal, and their
# difference divided by the 8 s between them, so that start-up drops out.
#   bash bench/callgrind_figures.sh [BUILD_DIR]   (default: build)
# Needs valgrind and sox. The runs' callgrind files stay in $FIGURES_DIR
# (default: a temporary folder, removed) for callgrind_annotate.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
for tool in valgrind sox; do
  command -v "$tool" >/dev/null || { echo "callgrind_figures: $tool is not installed" >&2; exit 1; }
done
LURVIK_TARGET=lurvik bash scripts/build.sh "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
bin=$dir/lurvik

keep=${FIGURES_DIR:-}
work=${keep:-$(mktemp -d)}
mkdir -p "$work"
[ -n "$keep" ] || trap 'rm -rf "$work"' EXIT

# A two-tone chord, 440 Hz left and 660 Hz right at half scale: never constant.
for s in 4 12; do
  sox -q -R -D -n -r 44100 -b 16 -c 2 "$work/signal$s.wav" synth "$s" sine 440 sine 660 remix 1 2 vol 0.5 ||
    { echo "callgrind_figures: sox could not make the signal" >&2; exit 1; }
done

# callgrind's total instruction count of one run: NAME OUT [OPTION...]
total() {
  local name=$1 out=$2; shift 2
  local file="$work/callgrind.$name"
  env -u LURVIK_MACHINE -u LURVIK_KEYS -u LURVIK_TRACE -u LURVIK_DRIVES LURVIK_OUT="$out" \
    valgrind --tool=callgrind --callgrind-out-file="$file" "$bin" "$@" </dev/null >/dev/null 2>"$work/$name.err" ||
    { echo "callgrind_figures: the run $name failed:" >&2; cat "$work/$name.err" >&2; exit 1; }
  local n
  n=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$file")
  [ -n "$n" ] || n=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$file")
  [ -n "$n" ] || { echo "callgrind_figures: no total in $file" >&2; exit 1; }
  echo "$n"
}

# One figure: LABEL TAG OUT_KIND [OPTION...]; OUT_KIND is null or wav.
figure() {
  local label=$1 tag=$2 kind=$3; shift 3
  local short long out4=null out12=null
  if [ "$kind" = wav ]; then out4=wav:$work/$tag.4.out.wav; out12=wav:$work/$tag.12.out.wav; fi
  short=$(total "$tag.4" "$out4" "$@" "$work/signal4.wav")
  long=$(total "$tag.12" "$out12" "$@" "$work/signal12.wav")
  awk -v l="$label" -v a="$short" -v b="$long" \
    'BEGIN { printf "%-20s %6.1f M instructions per second of audio (4 s: %d, 12 s: %d)\n", l, (b - a) / 8 / 1e6, a, b }'
}

figure "-86 -> null" pcm86-null null
figure "-86 -> WAV 44.1 kHz" pcm86-wav wav
figure "/beep -> WAV 44.1 kHz" beep-wav wav /beep
figure "/psg -> WAV 44.1 kHz" psg-wav wav /psg
