#!/usr/bin/env bash
# Renders the demo and generated signals through every sound path with two
# builds of lurvik and compares the files byte for byte (and the statuses and
# texts): the mixer's rework must leave every rendered sample as it was.
#   bench/render_compare.sh OLD_LURVIK NEW_LURVIK [WORKDIR]
# Paths: the -86 board at 44.1 kHz out (frames copied) and 48 kHz (resampled),
# /beep, /p, /d, /z, /psg, and the pc9801-beep machine; WAV at 44.1 and 48 kHz.
set -euo pipefail
old=$(realpath "$1"); new=$(realpath "$2")
work=${3:-$(mktemp -d)}
here=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$work/sig"
python3 "$here/bench/make_signals.py" "$work/sig"
cp "$here/demo/demo.wav" "$work/sig/"
cases=0; diffs=0
for input in demo s4 n22 m8 r32; do
  for machine in pc9821 pc9801-beep; do
    for opt in "" /beep /p /d /z /psg; do
      [ "$machine" = pc9801-beep ] && [ "$opt" = /psg ] && continue
      for rate in 44100 48000; do
        tag="$input-$machine-${opt#/}-$rate"
        rm -f "$work/$tag".*
        for side in old new; do
          bin=$old; [ $side = new ] && bin=$new
          set +e
          (cd "$work/sig" && LURVIK_MACHINE=$machine LURVIK_OUT="wav:$work/$tag.$side.wav,rate=$rate" \
            "$bin" $opt "$input.wav" >"$work/$tag.$side.out" 2>&1 </dev/null)
          echo $? >>"$work/$tag.$side.out"
          set -e
        done
        cases=$((cases + 1))
        same=1
        if [ -e "$work/$tag.old.wav" ] || [ -e "$work/$tag.new.wav" ]; then
          cmp -s "$work/$tag.old.wav" "$work/$tag.new.wav" || same=0
        fi
        cmp -s "$work/$tag.old.out" "$work/$tag.new.out" || same=0
        if [ $same = 0 ]; then
          echo "DIFFERS: $tag"; diffs=$((diffs + 1))
        fi
      done
    done
  done
done
echo "$cases runs compared ($(ls "$work"/*.new.wav | wc -l) files), $diffs differ"
[ "$diffs" -eq 0 ]
