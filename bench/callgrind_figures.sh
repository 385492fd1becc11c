#!/usr/bin/env bash
# Prints the emulation's cost in instructions per second of audio, counted by
# callgrind (counts, not wall time): for each way of playing, the totals of a
# 4 s and a 12 s render of the same 44.1 kHz 16-bit stereo signal, and their
# difference divided by the 8 s between them, so that start-up drops out.
#   bash bench/callgrind_figures.sh [BUILD_DIR] [--mixer]   (default: build)
# With --mixer, a table follows of the mixer's share of the three WAV runs,
# made again by a build without link-time optimisation (BUILD_DIR-mixer),
# whose mixer_render and mixer_finish stay functions of their own: per path, the instructions per second of the whole
# run and of mixer_render + mixer_finish, the latter per output sample (for
# the -86 path at the board's rate: a frame passed through), and finalize's
# calls per second and instructions per call (integrating and writing the
# output; per sample: divide by the samples per call). A band-limited step
# costs the mixer's share less finalize's, divided by the steps per second
# (the beeper's edges or the SSG's level changes that change the level).
# Needs valgrind and sox. The runs' callgrind files stay in $FIGURES_DIR
# (default: a temporary folder, removed) for callgrind_annotate.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build
mixer=0
for arg in "$@"; do
  case $arg in
    --mixer) mixer=1 ;;
    *) dir=$arg ;;
  esac
done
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
    valgrind --tool=callgrind --compress-strings=no --compress-pos=no --callgrind-out-file="$file" "$bin" "$@" </dev/null >/dev/null 2>"$work/$name.err" ||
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

[ "$mixer" = 1 ] || exit 0

# Calls into a function and their inclusive cost, summed over the call
# edges of a callgrind file (written with uncompressed names): the line after
# each "calls=" line holds the call's inclusive cost. Read from the edges,
# not from callgrind_annotate's per-file lists, which split inlined code.
edges() { # file function -> "calls instructions"
  awk -v f="$2" '
    /^cfn=/ { hit = index($0, "=" f "(") > 0; next }
    /^calls=/ { if (hit) { split($0, a, /[= ]/); n += a[2]; take = 1 } hit = 0; next }
    take { s += $NF; take = 0 }
    END { printf "%d %d\n", n, s }' "$1"
}
tot() { sed -n 's/^\(summary\|totals\): *\([0-9]*\).*/\2/p' "$1" | head -1; }
LURVIK_TARGET=lurvik bash scripts/build.sh "$dir-mixer" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLURVIK_LTO=OFF >&2
bin=$dir-mixer/lurvik
for path in pcm86 beep psg; do
  opt=(); [ $path = pcm86 ] || opt=(/$path)
  for s in 4 12; do
    total "mixer-$path.$s" "wav:$work/mixer-$path.$s.out.wav" "${opt[@]}" "$work/signal$s.wav" >/dev/null
  done
done
echo
printf '%-5s %14s %14s %10s   %s\n' path "run/s" "mixer/s" "per sample" "finalize: calls/s x instr/call"
for path in pcm86 beep psg; do
  a=$work/callgrind.mixer-$path.4 b=$work/callgrind.mixer-$path.12
  run=$(( ($(tot "$b") - $(tot "$a")) / 8 ))
  mix=0
  for fn in mixer_render mixer_finish; do
    read -r _ ib < <(edges "$b" $fn); read -r _ ia < <(edges "$a" $fn)
    mix=$(( mix + (ib - ia) / 8 ))
  done
  read -r cb ib < <(edges "$b" finalize); read -r ca ia < <(edges "$a" finalize)
  parts=""
  if [ "$cb" -gt "$ca" ]; then
    parts="$(( (cb - ca) / 8 ))/s x $(awk -v i=$((ib - ia)) -v c=$((cb - ca)) 'BEGIN { printf "%.1f", i / c }')"
  fi
  printf '%-5s %14d %14d %10.1f   %s\n' $path $run $mix "$(awk -v m=$mix 'BEGIN { print m / 44100 }')" "$parts"
done
