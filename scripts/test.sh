#!/usr/bin/env bash
# Installs what is missing (Debian 12), checks the sources' formatting and the
# shell scripts, builds everything and runs every test:
# the release build, the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the fuzz build (clang, no Qt): the tests that
# need no Qt, the replay of every seed and kept input, and a minute each of the
# BMP reader's and the picture reader's fuzzers.
# Without a display the tests run under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test
scripts/check-format.sh

with_display() {
  if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
    "$@"
  else
    # -noreset: by default the server resets whenever its last client has
    # gone, and a test connecting during the reset cannot start; with tests
    # starting and ending one after another, that moment comes.
    xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" "$@"
  fi
}

jobs=$(nproc)
for preset in release asan fuzz; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  with_display ctest --preset "$preset" -j "$jobs"
done
