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

# The window keeps its settings in a folder of this run's own, not the user's.
export HOME=$work/open100k-home XDG_CONFIG_HOME=$work/open100k-home/config XDG_DATA_HOME=$work/open100k-home/data
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"

# An open that is fast because the list is short proves nothing.
"$window" "$build/bin/parvex" "$zip" 100000
total=$("$aetool" list "$zip" | tail -n 1)
if [ "$(cut -f1,2 <<<"$total")" != "$(printf 'total\t100000')" ]; then
  echo "open100k: aetool listed '$total', not 100000 entries" >&2
  exit 1
fi

ours=$(median_seconds $reps "$window" "$build/bin/parvex" "$zip")
list=$(median_seconds $reps "$aetool" list "$zip")
startup=$(median_seconds $reps "$window" "$build/bin/parvex" -)
bench_line open-100k-window-vs-aetool "$ours" "$(awk -v a="$list" -v b="$startup" 'BEGIN{printf "%.4f", a + b}')" s
echo "open100k: aetool list ${list}s, window start-up ${startup}s, ratio $(awk -v o="$ours" -v a="$list" -v b="$startup" 'BEGIN{printf "%.2f", o / (a + b)}')" >&2
