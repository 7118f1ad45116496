#!/usr/bin/env bash
# Opening a big zip in the main window: the program's start to a list filled with 100,000
# entries (bench/window_open, offscreen when there is no display) against `aetool list` of
# the same zip plus the window's bare start-up (the same program opening nothing).
# Prints BENCH open-100k-window-vs-aetool (median wall time, seconds; the goal is ≤ 1.5×).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/benchutil.sh"
work=${PV_WORK:-$(mktemp -d)}
build=${PV_BUILD:-$here/../build-release}
aetool=$build/bin/aetool
window=$build/bench/window_open
zip=$work/open100k.zip
reps=5

zip_100k "$zip"

window_open_vs_list open-100k-window-vs-aetool "$window" "$build/bin/parvex" "$aetool" "$zip" 100000 $reps
