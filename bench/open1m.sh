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

export HOME=$work/open1m-home XDG_CONFIG_HOME=$work/open1m-home/config XDG_DATA_HOME=$work/open1m-home/data
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"

# An open that is fast because the list is short proves nothing.
"$window" "$build/bin/parvex" "$zip" 1000000
total=$("$aetool" list "$zip" | tail -n 1)
if [ "$(cut -f1,2 <<<"$total")" != "$(printf 'total\t1000000')" ]; then
  echo "open1m: aetool listed '$total', not 1000000 entries" >&2
  exit 1
fi

ours=$(median_seconds $reps "$window" "$build/bin/parvex" "$zip")
list=$(median_seconds $reps "$aetool" list "$zip")
startup=$(median_seconds $reps "$window" "$build/bin/parvex" -)
bench_line open-1m-window-vs-aetool "$ours" "$(awk -v a="$list" -v b="$startup" 'BEGIN{printf "%.4f", a + b}')" s
echo "open1m: window ${ours}s, aetool list ${list}s, window start-up ${startup}s;" \
  "ratio $(awk -v o="$ours" -v a="$list" -v b="$startup" 'BEGIN{printf "%.2f", o / (a + b)}')" \
  "($(awk -v o="$ours" -v a="$list" 'BEGIN{printf "%.2f", o / a}') against the listing alone)" >&2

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
