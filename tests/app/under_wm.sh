#!/bin/sh
# Runs a test program under a real X server with a window manager: Xvfb and openbox, both
# started here and stopped by their process ids afterwards. Where either is missing the
# program still runs, told why in PV_WM_ABSENT, and its window-manager tests skip saying so.
# usage: under_wm.sh PROGRAM ARGS...
for tool in Xvfb openbox xprop; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        PV_WM_ABSENT="$tool is not installed (apt-get install xvfb openbox x11-utils)" exec "$@"
    fi
done
work=$(mktemp -d)
# Xvfb picks a free display and writes its number to the descriptor it is given.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
i=0
while [ ! -s "$work/display" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
if [ ! -s "$work/display" ]; then
    kill "$xvfb" 2>/dev/null
    PV_WM_ABSENT="Xvfb did not start: $(tail -1 "$work/xvfb.log")" exec "$@"
fi
DISPLAY=":$(cat "$work/display")"
export DISPLAY
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm=$!
# The window manager is up once it names itself on the root window.
i=0
while ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && [ $i -lt 100 ]; do
    sleep 0.1
    i=$((i + 1))
done
PV_WM_NAME=openbox QT_QPA_PLATFORM=xcb "$@"
status=$?
kill "$wm" "$xvfb" 2>/dev/null
wait "$wm" "$xvfb" 2>/dev/null
rm -rf "$work"
exit $status
