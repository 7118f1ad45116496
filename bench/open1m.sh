#!/usr/bin/env bash
# Opening a zip of 1,000,000 entries in the main window: the program's start to a painted list
# (bench/window_open, offscreen when there is no display) against `aetool list` of the same
# zip plus the window's bare start-up, as open100k.sh measures; and the peak resident memory
# of the two, where what the window keeps per entry shows.
# Prints BENCH open-1m-window-vs-aetool twice: median wall time in seconds (the goal is
# ≤ 2.0×) and peak memory in bytes (the goal is ≤ 3×).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/benchutil.sh"
work=${PV_WORK:-$(mktemp -d)}
build=${PV_BUILD:-$here/../build-release}
aetool=$build/bin/aetool
window=$build/bench/window_open
zip=$work/open1m.zip
reps=3

python3 - "$zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_STORED) as z:
    for i in range(1000000):
        info = zipfile.ZipInfo(f"dir{i // 1000:04d}/file{i:07d}.txt", (2024, 5, 6, 7, 8, 10))
        z.writestr(info, f"entry {i}\n")
PY

window_open_vs_list open-1m-window-vs-aetool "$window" "$build/bin/parvex" "$aetool" "$zip" 1000000 $reps

# Peak resident memory, the median of the runs (kilobytes from time(1), printed in bytes).
peak_kb() { # CMD...
  local i
  for ((i = 0; i < reps; i++)); do
    /usr/bin/time -f '%M' -o "$work/open1m.peak" "$@" >/dev/null 2>&1
    cat "$work/open1m.peak"
  done | sort -n | awk '{v[NR]=$1} END{print v[int((NR+1)/2)]}'
}
ours_kb=$(peak_kb "$window" "$build/bin/parvex" "$zip")
list_kb=$(peak_kb "$aetool" list "$zip")
bench_line open-1m-window-vs-aetool "$((ours_kb * 1024))" "$((list_kb * 1024))" bytes
echo "open1m: peak ratio $(awk -v o="$ours_kb" -v a="$list_kb" 'BEGIN{printf "%.2f", o / a}')" >&2
rm -f "$zip" "$work/open1m.peak"
