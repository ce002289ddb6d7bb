#!/usr/bin/env bash
# Runs on an X server made for it (xvfb-run): starts the program, waits for its
# window, checks from screenshots that the view comes to show a picture, then
# closes the window with Escape and expects a clean exit.
#   run-window.sh <quellix binary> <scratch dir>
set -uo pipefail

bin=$1 out=$2
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY

"$bin" >"$out/quellix.log" 2>&1 </dev/null &
pid=$!

die() {
    echo "FAIL: $*" >&2
    echo "--- program output:" >&2
    cat "$out/quellix.log" >&2
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    exit 1
}

# Matches the main dialog only, not "About Quellix".
wid=
for _ in $(seq 100); do
    wid=$(xdotool search --onlyvisible --name '^Quellix$' 2>/dev/null | head -n1)
    [[ -n $wid ]] && break
    kill -0 "$pid" 2>/dev/null || die "the program exited before showing its window"
    sleep 0.2
done
[[ -n $wid ]] || die "no visible window named Quellix after 20 s"
xwininfo -id "$wid" >"$out/xwininfo.txt" || die "xwininfo cannot describe window $wid"

geometry() { sed -n "s/^ *$1: *\(-\?[0-9]\+\)$/\1/p" "$out/xwininfo.txt"; }
x=$(geometry 'Absolute upper-left X') y=$(geometry 'Absolute upper-left Y')
w=$(geometry Width) h=$(geometry Height)
((w >= 300 && h >= 200)) || die "window is only ${w}x${h}"

# The view fills the dialog above the slider row; take a margin inside it so
# that neither the dialog's background nor the controls count. A flat clear
# colour or a short message gives a handful of colours; the photograph,
# displaced or not, gives thousands. Look until the GL view shows it, for up
# to 20 s.
crop="$((w * 8 / 10))x$((h * 7 / 10))+$((x + w / 10))+$((y + h / 10))"
colours=0
deadline=$((SECONDS + 20))
while ((SECONDS < deadline)); do
    kill -0 "$pid" 2>/dev/null || die "the program exited while its window was open"
    import -window root -crop "$crop" +repage "$out/screen.png" || die "import could not take a screenshot"
    colours=$(convert "$out/screen.png" -format '%k' info:) || die "could not read back the screenshot"
    ((colours >= 1000)) && break
    sleep 0.2
done
((colours >= 1000)) || die "the view shows only $colours colours (flat or blank; see $out/screen.png)"
echo "window ${w}x${h}, view region $crop has $colours colours"

if ! timeout 5 xdotool windowfocus --sync "$wid" || ! xdotool key Escape; then
    die "could not send Escape"
fi
for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
done
kill -0 "$pid" 2>/dev/null && die "the program is still running 10 s after Escape"
wait "$pid"
status=$?
((status == 0)) || die "the program exited with status $status"
