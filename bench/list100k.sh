#!/usr/bin/env bash
# Listing speed: `aetool list` against `unzip -l` and `7zz l` on one zip of 100,000 small
# entries made here with python3's zipfile (a zip64 end record, as such a count needs).
# Prints BENCH list-100k-vs-unzip and BENCH list-100k-vs-7zz (median wall time, seconds).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/benchutil.sh"
zip=$work/list100k.zip
reps=7

zip_100k "$zip"

# A listing that is fast because it is wrong proves nothing.
total=$("$aetool" list "$zip" | tail -n 1)
if [ "$(cut -f1,2 <<<"$total")" != "$(printf 'total\t100000')" ]; then
  echo "list100k: aetool listed '$total', not 100000 entries" >&2
  exit 1
fi

ours=$(median_seconds $reps "$aetool" list "$zip")
if command -v unzip >/dev/null; then
  bench_line list-100k-vs-unzip "$ours" "$(median_seconds $reps unzip -l "$zip")" s
fi
if command -v 7zz >/dev/null; then
  bench_line list-100k-vs-7zz "$ours" "$(median_seconds $reps 7zz l "$zip")" s
fi
