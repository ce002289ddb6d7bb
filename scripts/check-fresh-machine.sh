#!/usr/bin/env bash
# Checks that the README's set-up works on a bare Debian 12: bootstraps a
# minimal root (debootstrap --variant=minbase bookworm) from this machine's own
# apt mirror, clones this checkout's HEAD into it and runs the README's two
# commands there as written, as root in a plain chroot (its "/" and its /tmp
# are no mount points, as in any chroot made by hand):
#   ./scripts/run.sh    on an Xvfb of ours, until the window "Quellix" shows;
#                       then the program is closed with Escape
#   ./scripts/test.sh   with no display, as on a machine without one, after
#                       the packages it installs first are in, in a network
#                       namespace of its own (loopback only)
# Prints one line per command, keeps the full logs and fails when either fails.
#
#   check-fresh-machine.sh [options] [WORK_DIR]
#     WORK_DIR             root and logs; default $QUELLIX_FRESH_DIR, else
#                          /var/tmp/quellix-fresh (never inside the checkout)
#     --keep-root          keep the root afterwards, and reuse one kept by an
#                          earlier run as it is (installs and builds included;
#                          the clone moves to this HEAD): shows the quick path
#     --window-timeout S   how long run.sh may take to show its window (900)
#     --test-timeout S     how long test.sh may take (5400)
#
# Needs root (runs itself through sudo otherwise), the package archive (some
# 350 MB of packages) and minutes: 6 on 15 cores next to a fast mirror. Only
# committed work is checked. Not part of CI.
set -euo pipefail

usage() { sed -n '/^#   check-fresh-machine.sh/,/^#     --test-timeout/p' "$0" | sed 's/^# \{0,1\}//'; }

self=$(realpath "$0")
here=$(cd "$(dirname "$self")/.." && pwd)
work=${QUELLIX_FRESH_DIR:-/var/tmp/quellix-fresh}
keep_root=0 window_timeout=900 test_timeout=5400
args=("$@")
while (($#)); do
  case $1 in
    --keep-root) keep_root=1 ;;
    --window-timeout) window_timeout=${2:?}; shift ;;
    --test-timeout) test_timeout=${2:?}; shift ;;
    -h | --help) usage; exit 0 ;;
    -*) usage >&2; exit 2 ;;
    *) work=$1 ;;
  esac
  shift
done
[[ $window_timeout =~ ^[0-9]+$ && $test_timeout =~ ^[0-9]+$ ]] || { usage >&2; exit 2; }

if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "$0: needs root (and there is no sudo)" >&2; exit 1; }
  exec sudo -- env "QUELLIX_FRESH_DIR=${QUELLIX_FRESH_DIR:-}" "$self" "${args[@]}"
fi
# In a mount namespace of our own, so that none of the root's mounts can leak
# into the machine's, even when this script is killed before its clean-up.
if [[ ${QUELLIX_FRESH_OWN_MOUNTS:-} != 1 ]]; then
  exec unshare --mount --propagation private \
    env QUELLIX_FRESH_OWN_MOUNTS=1 "QUELLIX_FRESH_DIR=${QUELLIX_FRESH_DIR:-}" "$self" "${args[@]}"
fi

work=$(realpath -m "$work")
case $work/ in "$here"/*)
  echo "$0: the work directory $work is inside the checkout; pick one outside it" >&2
  exit 2 ;;
esac
root=$work/root
clone=/root/quellix
logs=$work/logs/$(date +%Y%m%d-%H%M%S)
mkdir -p "$logs"

# --- this machine's tools
host_pkgs=()
command -v debootstrap >/dev/null || host_pkgs+=(debootstrap)
command -v Xvfb >/dev/null || host_pkgs+=(xvfb)
command -v xdotool >/dev/null || host_pkgs+=(xdotool)
command -v git >/dev/null || host_pkgs+=(git)
command -v ip >/dev/null || host_pkgs+=(iproute2)
if ((${#host_pkgs[@]})); then
  echo "installing on this machine: ${host_pkgs[*]}"
  if ! { DEBIAN_FRONTEND=noninteractive apt-get update -q >"$logs/host-apt.log" 2>&1 &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
      "${host_pkgs[@]}" >>"$logs/host-apt.log" 2>&1; }; then
    echo "apt-get failed, log: $logs/host-apt.log" >&2
    exit 1
  fi
fi

git_here() { git -c safe.directory="$here" -C "$here" "$@"; }
sha=$(git_here rev-parse HEAD)
if [[ -n $(git_here status --porcelain --untracked-files=no) ]]; then
  echo "note: uncommitted changes in $here are not part of the check"
fi
echo "checking $(git_here log -1 --format='%h %s') in $root; logs in $logs"

# --- the mirror, from this machine's apt sources
# Prints "URI SUITE COMPONENT..." for every enabled binary source, one-line
# (*.list) and deb822 (*.sources) alike.
apt_sources() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f $f ]] || continue
    sed 's/#.*//' "$f" | awk '$1 == "deb" {
      i = 2
      if ($i ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
      line = $i " " $(i + 1)
      for (j = i + 2; j <= NF; j++) line = line " " $j
      print line }'
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f $f ]] || continue
    awk 'function flush(  n, m, a, b, U, S) {
           if ((" " v["types"] " ") ~ / deb / && tolower(v["enabled"]) != "no") {
             n = split(v["uris"], U, " "); m = split(v["suites"], S, " ")
             for (a = 1; a <= n; a++) for (b = 1; b <= m; b++) print U[a], S[b], v["components"]
           }
           delete v; field = ""
         }
         /^[ \t]*#/ { next }
         /^[ \t]*$/ { flush(); next }
         /^[ \t]/ { if (field != "") v[field] = v[field] " " $0; next }
         { field = tolower(substr($0, 1, index($0, ":") - 1)); v[field] = substr($0, index($0, ":") + 1) }
         END { flush() }' "$f"
  done
}
sources=$(apt_sources | awk '{ $1 = $1; print }')
source_line() { awk -v s="$1" '$2 == s { print; exit }' <<<"$sources"; }
main_line=$(source_line bookworm)
if [[ -z $main_line ]]; then
  echo "$0: this machine's apt sources name no bookworm archive to bootstrap from" >&2
  exit 1
fi
mirror=${main_line%% *}

# --- the root
unmount_all() {
  local t
  while read -r t; do
    umount "$t" 2>/dev/null || umount -l "$t"
  done < <(findmnt -rn -o TARGET | awk -v r="$root" 'index($0, r "/") == 1' | sort -r)
}
# The kill and the removal only ever reach processes and files of the root.
root_pids() {
  local p
  for p in /proc/[0-9]*; do
    [[ $(readlink "$p/root" 2>/dev/null) == "$root" ]] && echo "${p#/proc/}"
  done
  return 0
}
stop_root_processes() {
  local -a pids
  mapfile -t pids < <(root_pids)
  ((${#pids[@]})) || return 0
  kill "${pids[@]}" 2>/dev/null || true
  sleep 2
  mapfile -t pids < <(root_pids)
  if ((${#pids[@]})); then kill -KILL "${pids[@]}" 2>/dev/null || true; fi
}
remove_root() {
  [[ -e $root ]] || return 0
  unmount_all
  if findmnt -rn -o TARGET | awk -v r="$root" 'index($0, r "/") == 1 { found = 1 } END { exit !found }'; then
    echo "$0: mounts remain under $root; not removing it" >&2
    return 1
  fi
  rm -rf --one-file-system "$root"
}

xvfb_pid='' run_pid='' test_pid=''
# Run by the EXIT trap: shellcheck 0.9 takes the script's last "exit" for the
# end of every path and calls the body unreachable.
# shellcheck disable=SC2317
cleanup() {
  set +e
  [[ -n $run_pid ]] && kill -- -"$run_pid" 2>/dev/null
  [[ -n $test_pid ]] && kill "$test_pid" 2>/dev/null
  stop_root_processes
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  unmount_all
  if ((keep_root)); then
    echo "root kept: $root"
  else
    remove_root
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

bootstrapped=$root/.quellix-bootstrapped
if ((keep_root)) && [[ -f $bootstrapped ]]; then
  echo "root: reusing the one bootstrapped $(cat "$bootstrapped")"
else
  remove_root
  # A fresh minbase root has no certificates for an https mirror.
  include=()
  [[ $mirror == https:* ]] && include=(--include=ca-certificates)
  start=$SECONDS
  if ! debootstrap --variant=minbase "${include[@]}" bookworm "$root" "$mirror" \
    >"$logs/debootstrap.log" 2>&1; then
    echo "debootstrap: FAILED, log: $logs/debootstrap.log"
    exit 1
  fi
  echo "debootstrap: ok ($((SECONDS - start)) s, from $mirror)"
  for suite in bookworm bookworm-updates bookworm-security; do
    line=$(source_line "$suite")
    if [[ -n $line ]]; then echo "deb $line"; fi
  done >"$root/etc/apt/sources.list"
  # There is no init in a chroot: services that packages start would outlive it.
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod 755 "$root/usr/sbin/policy-rc.d"
  date -u '+%Y-%m-%d %H:%M UTC' >"$bootstrapped"
fi

if [[ -d $root$clone/.git ]]; then
  git -c safe.directory="$here" -C "$root$clone" fetch -q "$here" "$sha"
  git -C "$root$clone" checkout -q --detach "$sha"
else
  git_here clone -q --no-hardlinks "$here" "$root$clone"
  git -C "$root$clone" checkout -q "$sha"
fi

cp -L --remove-destination /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mount --bind /sys "$root/sys"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
mount -t tmpfs -o mode=1777 shm "$root/dev/shm"
# The root's own /tmp stays a plain folder of the root, as in a chroot made
# by hand: tests that need a mount of their own must cope with that.

# Sets cmd to COMMAND run in the checkout inside the root, with a login's
# environment and nothing else from ours.
root_command() { # root_command [VAR=VALUE...] -- COMMAND
  cmd=(chroot "$root" /usr/bin/env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash
    TERM="${TERM:-dumb}" PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
  while [[ $1 != -- ]]; do cmd+=("$1"); shift; done
  shift
  cmd+=(/bin/bash -c "cd $clone && $*")
}

failed=0

# --- ./scripts/run.sh on a display of ours
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$logs/display" >"$logs/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [[ -s $logs/display ]] && break
  sleep 0.1
done
[[ -s $logs/display ]] || { echo "Xvfb did not start, log: $logs/xvfb.log" >&2; exit 1; }
display=:$(cat "$logs/display")
# Clients in the root reach it through its abstract socket, which a chroot
# shares with the machine; its file in the machine's /tmp shows it listens.
[[ -S /tmp/.X11-unix/X${display#:} ]] || { echo "Xvfb made no socket for $display" >&2; exit 1; }

start=$SECONDS
root_command DISPLAY="$display" -- ./scripts/run.sh
# A session of its own, so that the whole of it can be stopped.
setsid "${cmd[@]}" </dev/null >"$logs/run.log" 2>&1 &
run_pid=$!
window='' result=
while :; do
  window=$(DISPLAY=$display xdotool search --onlyvisible --name '^Quellix$' 2>/dev/null | head -n1) || true
  [[ -n $window ]] && break
  if ! kill -0 "$run_pid" 2>/dev/null; then
    wait "$run_pid" && status=0 || status=$?
    result="FAILED (ended with status $status and no window \"Quellix\")"
    break
  fi
  if ((SECONDS - start >= window_timeout)); then
    result="FAILED (no window \"Quellix\" after $window_timeout s)"
    break
  fi
  sleep 1
done
if [[ -n $window ]]; then
  shown=$((SECONDS - start))
  sleep 3 # a few frames, and time to fall over
  eval "$(DISPLAY=$display xdotool getwindowgeometry --shell "$window" 2>/dev/null | grep -E '^(WIDTH|HEIGHT)=[0-9]+$')" || true
  if ! kill -0 "$run_pid" 2>/dev/null; then
    result="FAILED (window \"Quellix\" appeared after $shown s, then the program ended)"
  elif ((${WIDTH:-0} < 300 || ${HEIGHT:-0} < 200)); then
    # Message boxes carry the program's name too; the dialog is larger.
    result="FAILED (the window \"Quellix\" after $shown s is ${WIDTH:-?}x${HEIGHT:-?}: a message box?)"
  else
    result="ok (window \"Quellix\" ${WIDTH}x${HEIGHT} appeared after $shown s"
    DISPLAY=$display timeout 10 xdotool windowfocus --sync "$window" key Escape 2>/dev/null || true
    for _ in $(seq 150); do
      kill -0 "$run_pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$run_pid" 2>/dev/null; then
      result+="; still running 15 s after Escape, stopped)"
    else
      wait "$run_pid" && status=0 || status=$?
      result+="; Escape closed it, status $status)"
    fi
  fi
fi
kill -- -"$run_pid" 2>/dev/null || true
wait "$run_pid" 2>/dev/null || true
run_pid=
stop_root_processes
if kill "$xvfb_pid" 2>/dev/null; then wait "$xvfb_pid" 2>/dev/null || true; fi
xvfb_pid=
[[ $result == ok* ]] || failed=1
echo "run.sh: $result, log: $logs/run.log"

# --- ./scripts/test.sh with no display
start=$SECONDS
# Its first step, with the network: the packages the tests need.
root_command -- ./scripts/install-deps.sh --test
if ! "${cmd[@]}" </dev/null >"$logs/test-deps.log" 2>&1; then
  echo "test.sh: FAILED (installing its packages), log: $logs/test-deps.log"
  exit 1
fi
# Then the whole command, in a network namespace of its own: the X servers the
# tests start (xvfb-run -a) listen on abstract sockets, which are per network
# namespace, and the root's /tmp does not show the machine's display locks;
# there, the numbers they pick cannot meet the machine's X servers.
root_command -- ./scripts/test.sh
cmd=(unshare --net sh -c 'ip link set lo up && exec "$@"' sh "${cmd[@]}")
# In the background, so that Ctrl-C (which timeout's own process group does
# not see) stops the waiting and the clean-up stops the tests.
timeout --kill-after=60 "$test_timeout" "${cmd[@]}" </dev/null >"$logs/test.log" 2>&1 &
test_pid=$!
wait "$test_pid" && status=0 || status=$?
test_pid=
took=$((SECONDS - start))
stop_root_processes
# From test.sh's "== <preset>" lines and ctest's summaries: "..., 0 tests
# failed out of 218", then "<tab>144 - <name> (Skipped)" for each test skipped.
counts=$(awk '/^== / { preset = $2 }
  match($0, /[0-9]+ tests failed out of [0-9]+/) {
    split(substr($0, RSTART, RLENGTH), f, " ")
    presets[++n] = preset; failed[preset] = f[1]; total[preset] = f[6] }
  /^\t *[0-9]+ - .* \(Skipped\)$/ { skipped[preset]++ }
  END {
    for (i = 1; i <= n; i++) {
      p = presets[i]
      printf "%s%s %d/%d passed", (i > 1 ? ", " : ""), p, total[p] - failed[p] - skipped[p], total[p]
      if (skipped[p]) printf " (%d skipped)", skipped[p]
    } }' "$logs/test.log")
if ((status == 0)); then
  echo "test.sh: ok ($took s; ${counts:-no test summary}), log: $logs/test.log"
else
  ((status == 124)) && why="timed out after $test_timeout s" || why="status $status after $took s"
  echo "test.sh: FAILED ($why; ${counts:-no test summary}), log: $logs/test.log"
  failed=1
fi

exit "$failed"
