#!/usr/bin/env bash
# Regenerates every generated resource of the game into resources/: the level table, the images
# and the sounds. The output depends only on the inputs and the tools' versions (no dates, no
# random numbers), so running it again gives the same bytes; commit what changes.
# The Python generators run on Debian's interpreter, which carries python3-cairo.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-"$here/../resources"}
python=/usr/bin/python3

"$python" "$here/make-levels.py" --out "$out/levels.json"
"$python" "$here/make-art.py" --out "$out" >/dev/null
"$here/make-sounds.sh" "$out"
