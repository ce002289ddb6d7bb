#!/usr/bin/env bash
# Runs a command against a headless Weston of its own, on Qt's wayland
# platform: a private runtime directory and socket, no X display.
#   with-weston.sh COMMAND [ARGS...]
set -euo pipefail
runtime=$(mktemp -d)
chmod 700 "$runtime"
socket=quellix-$$
XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --use-pixman \
  --socket="$socket" --width=1600 --height=1200 --idle-time=0 --debug \
  >"$runtime/weston.log" 2>&1 &
weston_pid=$!
cleanup() {
  kill "$weston_pid" 2>/dev/null || true
  wait "$weston_pid" 2>/dev/null || true
  rm -rf "$runtime"
}
trap cleanup EXIT
for _ in $(seq 100); do
  [[ -S "$runtime/$socket" ]] && break
  sleep 0.1
done
[[ -S "$runtime/$socket" ]] || { cat "$runtime/weston.log" >&2; exit 1; }

export XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland
unset DISPLAY
# Qt 6.4's wayland client can release a wayland object twice when two of
# its threads use the connection at once (mended in later Qt): libwayland
# then aborts on this assertion, rarely and at random. Only that abort earns a second run, said
# as such; any other failure, or that one twice, fails.
known_race="wl_proxy_unref: Assertion \`proxy->refcount > 0' failed"
for attempt in 1 2; do
  status=0
  "$@" 2>"$runtime/stderr" || status=$?
  cat "$runtime/stderr" >&2
  if ((status == 0)) || ((attempt == 2)) || ! grep -qF "$known_race" "$runtime/stderr"; then
    exit "$status"
  fi
  echo "with-weston.sh: Qt's wayland client aborted on its known race; running again once" >&2
done
