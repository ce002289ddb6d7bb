#!/usr/bin/env bash
# Remakes docs/screenshot.png: the program on its built-in picture, under a
# private X server. Usage: scripts/screenshot.sh [path-to-quellix]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
binary=${1:-$here/build/release/app/quellix}
out=$here/docs/screenshot.png
# The inner shell expands its own arguments, the program and the picture.
# shellcheck disable=SC2016
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  "$1" & pid=$!
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "^Quellix$" 2>/dev/null | head -n 1) && [ -n "$id" ] && break
    sleep 0.1
  done
  sleep 1.5
  import -window "$id" "$2"
  kill "$pid"
' _ "$binary" "$out"
echo "wrote $out"
