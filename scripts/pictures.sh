#!/usr/bin/env bash
# Remakes the pictures in doc/pictures/ from the program's own renders of
# demo/demo.wav (LURVIK_OUT=wav:...): scripts/pictures.sh [NAME...]
# With names, only those rows of the table below are made.
#
# Each row of RENDERS is one picture, fields separated by '|':
#   name      the picture is doc/pictures/NAME.png
#   kind      spectrogram: sox's spectrogram of the render;
#             pulses: a few milliseconds of the render beside the input wave
#             (scripts/pulse_picture.py), best at a high rate
#   machine   LURVIK_MACHINE for the run (empty: the default machine)
#   options   the program's options before the file; "-" for no run: the
#             input itself (resampled to the rate)
#   rate      the render's output rate (LURVIK_OUT's rate=N)
#   title     the picture's title
# LURVIK_BIN names the program to run (default: build/lurvik, built first).
set -euo pipefail
cd "$(dirname "$0")/.."

RENDERS='
input       | spectrogram |  | -        | 44100  | demo/demo.wav, the input: 22050 Hz, 16-bit stereo
pcm86       | spectrogram |  | /pcm     | 44100  | lurvik /pcm: the PC-9801-86 board at 22050 Hz
psg         | spectrogram |  | /psg     | 44100  | lurvik /psg: the SSG of the FM board, three channels as levels
beep-pwm    | spectrogram |  | /beep /p | 44100  | lurvik /beep /p: the beeper, pulse-width modulation
beep-fall   | spectrogram |  | /beep /d | 44100  | lurvik /beep /d: the beeper, one bit, a pulse on every fall of the wave
beep-zero   | spectrogram |  | /beep /z | 44100  | lurvik /beep /z: the beeper, one bit, on while the wave is above zero
beep-pulses | pulses      |  | /beep /p | 384000 | lurvik /beep /p rendered at 384 kHz beside the input wave
pcm86-machine     | spectrogram | analog=machine | /pcm     | 44100 | lurvik /pcm, analog=machine: the board DACs hold each sample
beep-pwm-machine  | spectrogram | analog=machine | /beep /p | 44100 | lurvik /beep /p, analog=machine: through the speaker model
beep-fall-machine | spectrogram | analog=machine | /beep /d | 44100 | lurvik /beep /d, analog=machine: through the speaker model
beep-zero-machine | spectrogram | analog=machine | /beep /z | 44100 | lurvik /beep /z, analog=machine: through the speaker model
'

input=demo/demo.wav
out=doc/pictures

# sox, and numpy and matplotlib for Debian's own python3, when missing.
packages=(sox python3-numpy python3-matplotlib)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "installing: ${missing[*]}" >&2
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

if [ -z "${LURVIK_BIN:-}" ]; then
  bash scripts/setup.sh
  LURVIK_TARGET=lurvik bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
  LURVIK_BIN=build/lurvik
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

trim() { sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' <<<"$1"; }

# wanted NAME [CHOSEN...]: true when nothing is chosen or NAME is.
wanted() {
  local name=$1; shift
  [ $# -eq 0 ] && return 0
  for w in "$@"; do [ "$w" = "$name" ] && return 0; done
  return 1
}

made=0
while IFS='|' read -r name kind machine options rate title; do
  name=$(trim "$name")
  [ -n "$name" ] || continue
  kind=$(trim "$kind"); machine=$(trim "$machine"); options=$(trim "$options")
  rate=$(trim "$rate"); title=$(trim "$title")
  wanted "$name" "$@" || continue
  wav=$work/$name.wav
  if [ "$options" = "-" ]; then
    sox -D "$input" -b 16 "$wav" rate -v "$rate" # -D: no dither, the same picture every time
    made_by="$input"
  else
    # shellcheck disable=SC2086 # the options are words
    env ${machine:+LURVIK_MACHINE="$machine"} LURVIK_OUT="wav:$wav,rate=$rate" \
      "$LURVIK_BIN" $options "$input" >/dev/null
    made_by="${machine:+LURVIK_MACHINE=$machine }LURVIK_OUT=wav:...,rate=$rate lurvik $options $input"
  fi
  case $kind in
    spectrogram)
      sox "$wav" -n remix - spectrogram -x 800 -Y 400 -z 100 -t "$title" -c "$made_by" -o "$out/$name.png" ;;
    pulses)
      /usr/bin/python3 scripts/pulse_picture.py "$input" "$wav" "$out/$name.png" "$title" ;;
    *)
      echo "pictures.sh: $name: no such kind of picture: $kind" >&2
      exit 1 ;;
  esac
  echo "$out/$name.png: $title"
  made=$((made + 1))
done <<<"$RENDERS"

if [ "$made" -eq 0 ]; then
  echo "pictures.sh: no row of the table is named: $*" >&2
  exit 1
fi
