#!/usr/bin/env bash
# Callgrind figures of a whole render and of the mixer's share, per second of
# audio with start-up taken out: the 12 s and the 4 s renders of a 44.1 kHz
# 16-bit stereo signal, subtracted and divided by 8 s, through the -86 board
# (default), /beep and /psg to WAV at 44.1 kHz (or RATE).
#   bench/mixer_callgrind.sh LURVIK [WORKDIR [RATE]]
# Prints per path: instructions per second of the whole run and of
# mixer_render + mixer_finish, the latter per output sample (for the -86 path
# at the board's rate: a frame passed through), and finalize's calls per
# second and instructions per call (integrating and writing the output; per
# sample: divide by the samples per call). A band-limited step costs the
# mixer's share less finalize's, divided by the steps per second (the
# beeper's edges or the SSG's level changes that change the level).
set -euo pipefail
bin=$(realpath "$1")
work=${2:-$(mktemp -d)}
rate=${3:-44100}
here=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$work"
[ -f "$work/s12.wav" ] || python3 "$here/bench/make_signals.py" "$work"
for path in pcm beep psg; do
  opt=""; [ $path != pcm ] && opt=/$path
  for s in 4 12; do
    (cd "$work" && LURVIK_OUT="wav:$work/out.$path.$s.wav,rate=$rate" valgrind --tool=callgrind \
      --compress-strings=no --compress-pos=no --callgrind-out-file="$work/cg.$path.$s" "$bin" $opt s$s.wav >/dev/null 2>"$work/cg.$path.$s.err" </dev/null) &
  done
done
wait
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
printf '%-5s %14s %14s %10s   %s\n' path "run/s" "mixer/s" "per sample" "finalize: calls/s x instr/call"
for path in pcm beep psg; do
  a=$work/cg.$path.4 b=$work/cg.$path.12
  tot() { grep -E '^(summary|totals):' "$1" | head -1 | awk '{print $2}'; }
  run=$(( ($(tot $b) - $(tot $a)) / 8 ))
  mix=0
  for fn in mixer_render mixer_finish; do
    read -r _ ib < <(edges $b $fn); read -r _ ia < <(edges $a $fn)
    mix=$(( mix + (ib - ia) / 8 ))
  done
  parts=""
  for fn in finalize; do
    read -r cb ib < <(edges $b $fn); read -r ca ia < <(edges $a $fn)
    [ "$cb" -gt "$ca" ] || continue
    parts="$parts $(( (cb - ca) / 8 ))/s x $(awk -v i=$((ib - ia)) -v c=$((cb - ca)) 'BEGIN { printf "%.1f", i / c }')"
  done
  printf '%-5s %14d %14d %10.1f  %s\n' $path $run $mix "$(awk -v m=$mix -v r=$rate 'BEGIN { print m / r }')" "$parts"
done
