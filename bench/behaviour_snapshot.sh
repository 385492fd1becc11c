#!/usr/bin/env bash
# Records what a lurvik executable does on a fixed set of runs, so that two
# builds can be compared byte for byte:
#   bash bench/behaviour_snapshot.sh BINARY DIR      (DIR is emptied first)
#   diff -r DIR_BEFORE DIR_AFTER && echo identical
# or both at once, naming the runs that differ (status 1 when any does):
#   bash bench/behaviour_snapshot.sh --compare OLD_BINARY NEW_BINARY [WORKDIR]
# Each run leaves NAME.status, NAME.out (stdout), NAME.err (stderr), NAME.trace
# and NAME.wav (the rendered sound at 44.1 kHz unless the run says otherwise).
# The inputs are the bundled demo and short files made with sox: every sample
# format the players take, a rate the -86 board refuses, and a file that the
# far heap must play in segments. Needs sox.
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: $0 BINARY DIR | --compare OLD_BINARY NEW_BINARY [WORKDIR]"
if [ "${1:-}" = --compare ]; then
  [ $# -eq 3 ] || [ $# -eq 4 ] || { echo "$usage" >&2; exit 2; }
  work=${4:-$(mktemp -d)}
  mkdir -p "$work"
  bash "$0" "$2" "$work/old" >/dev/null
  bash "$0" "$3" "$work/new" >/dev/null
  runs=$(find "$work/new" -name '*.status' | wc -l)
  differ=$(diff -rq "$work/old" "$work/new" | sed -n 's|^Files .*/old/\([^ ]*\)\.[a-z]* and .*|\1|p; s|^Only in .*: \(.*\)\.[a-z]*$|\1|p' | sort -u)
  for name in $differ; do echo "DIFFERS: $name"; done
  echo "behaviour_snapshot: $runs runs compared in $work, $(grep -c . <<<"$differ" || true) differ"
  [ -z "$differ" ]
  exit
fi
[ $# -eq 2 ] || { echo "$usage" >&2; exit 2; }
bin=$(realpath "$1")
dir=$2
command -v sox >/dev/null || { echo "behaviour_snapshot: sox is not installed" >&2; exit 1; }
rm -rf "$dir"
mkdir -p "$dir/in"
dir=$(realpath "$dir")
in=$dir/in

cp demo/demo.wav "$in/demo.wav"
make() { # NAME RATE BITS CHANNELS SECONDS SYNTH...
  local name=$1 rate=$2 bits=$3 channels=$4 seconds=$5; shift 5
  sox -q -R -D -n -r "$rate" -b "$bits" -c "$channels" "$in/$name.wav" synth "$seconds" "$@"
}
make s16st44 44100 16 2 1.0 sine 440 sine 660 vol 0.5
make u8mono11 11025 8 1 0.7 square 300 vol 0.4
make u8st22 22050 8 2 0.5 sine 500 square 200 vol 0.6
make s16mono33 33075 16 1 0.5 sawtooth 250 vol 0.7
make s16st32 32000 16 2 0.4 sine 1000 sine 1500 vol 0.8
make s16mono8 8000 16 1 0.3 triangle 700

# One run: NAME MACHINE KEYS OUT ARGS... ('-' leaves a variable unset; OUT
# 'wav' is NAME.wav at 44.1 kHz, anything else is LURVIK_OUT as given, with
# @ standing for NAME).
run() {
  local name=$1 machine=$2 keys=$3 out=$4; shift 4
  local envs=(-u LURVIK_MACHINE -u LURVIK_KEYS -u LURVIK_DRIVES -u LURVIK_CONSOLE -u LURVIK_DECODE)
  [ "$machine" = - ] || envs+=("LURVIK_MACHINE=$machine")
  [ "$keys" = - ] || envs+=("LURVIK_KEYS=$keys")
  [ "$out" = wav ] && out="wav:$dir/$name.wav"
  envs+=("LURVIK_OUT=${out//@/$dir/$name}" "LURVIK_TRACE=$dir/$name.trace" LURVIK_CONSOLE=utf8)
  local status=0
  (cd "$in" && env "${envs[@]}" "$bin" "$@" </dev/null >"$dir/$name.out" 2>"$dir/$name.err") || status=$?
  echo "$status" >"$dir/$name.status"
}

files=(demo s16st44 u8mono11 u8st22 s16mono33 s16st32 s16mono8)
methods=("pcm86:" "beep:/beep" "psg:/psg" "delta:/beep /d" "zero:/beep /z" "pwm:/p")
machines=("default:-" "8mhz:bios0501=0x80" "fm26:pc9801-26" "beeponly:pc9801-beep" "fm288:fm=0x288,bios0501=0x88")
for m in "${machines[@]}"; do
  for k in "${methods[@]}"; do
    for f in "${files[@]}"; do
      # shellcheck disable=SC2086 # the method's options are words
      run "${m%%:*}.${k%%:*}.$f" "${m#*:}" - wav ${k#*:} "$f.wav"
    done
  done
done

# Options, keys, several files, the heap, other output rates and formats.
run rate.s8000 - - wav /beep /s8000 s16st44.wav
run volume.v3 - - wav /psg /v3 u8st22.wav
run volume.v0 - - wav /beep /v0 u8mono11.wav
run several - - wav s16st44.wav /beep u8mono11.wav /psg s16mono8.wav
run repeat.skip - "0.35:S,1.2:S,1.9:STOP" wav /r u8st22.wav /beep s16mono8.wav
run repeat.pcm86 - "1.5:STOP" wav /r s16mono8.wav
run stop.beep - "0.2:STOP" wav /beep demo.wav
run stop.pcm86 - "0.2:ESC" wav demo.wav
run sigint.psg - "0.15:ctrl-c,0.3:ctrl-c" wav /psg demo.wav
run keys.during pc9801-beep "0.05:A,0.1:RETURN,0.12:S" wav u8st22.wav s16mono8.wav
run segments farheap=32768 - wav /beep demo.wav
run segments.psg farheap=20000 - wav /psg s16st44.wav
run info - - wav /i demo.wav s16st32.wav
run refused pcm86=0x40,fm=off - wav s16st32.wav /psg s16st32.wav
run usage - - wav /h
run out.rate22050 - - "wav:@.wav,rate=22050" /beep u8st22.wav
run out.flac - - "wav:@.flac" demo.wav
run out.null - - null /beep demo.wav
run missing - - wav nothere.wav
echo "behaviour_snapshot: $(find "$dir" -name '*.status' | wc -l) runs in $dir"
