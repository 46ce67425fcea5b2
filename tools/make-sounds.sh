#!/usr/bin/env bash
# Makes the game's three sound effects with sox: 44.1 kHz mono 16-bit PCM WAV files.
#   enter  a soft short tap (keys, buttons, slots)
#   error  two low falling notes (a wrong answer)
#   coin   a bright rising chime (a solved level, a purchase)
# Each note is a chain of its own (chains separated by ":" play one after the other) and is
# normalised to its own level. No dither (-D) and no noise sources, so the same sox gives the
# same bytes every time.
# Usage: tools/make-sounds.sh [output folder]   (default: resources/ beside this script)
set -euo pipefail
out=${1:-"$(dirname "$0")/../resources"}
mkdir -p "$out"

make() {  # make <name> <sox effects...>: renders the effects into <out>/<name>.wav
  local name=$1; shift
  sox -D -n -r 44100 -c 1 -b 16 -e signed-integer "$out/$name.wav" "$@"
}

# A tone with its lower octave, dying away within 70 ms.
make enter synth 0.07 sine 1100 synth 0.07 sine mix 550 fade q 0.002 0.07 0.066 gain -n -12

# A soft triangle wave falling a major third (E4 to C4), its edges rounded off.
make error \
  synth 0.13 triangle 330 fade q 0.005 0.13 0.06 lowpass 1800 gain -n -8 : \
  synth 0.22 triangle 262 fade q 0.005 0.22 0.17 lowpass 1800 gain -n -8

# B5 then E6, each with a quieter octave above it, the second ringing out.
make coin \
  synth 0.09 sine 988 synth 0.09 sine mix 1976 fade q 0.002 0.09 0.02 gain -n -9 : \
  synth 0.35 sine 1319 synth 0.35 sine mix 2638 fade q 0.002 0.35 0.33 gain -n -7
