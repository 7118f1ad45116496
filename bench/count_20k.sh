#!/usr/bin/env bash
# Per-entry work, counted in instructions: one zip of 20,000 deflated entries of about 90
# bytes in 500 folders, made here with python3's zipfile. Decoding such an entry is quick;
# what shows is the work around each one (the directory, names, events, output lines).
# Instructions are counted by valgrind's callgrind, which a loaded machine does not disturb
# the way it disturbs wall time.
# Prints BENCH test-20k-instructions-vs-unzip (`aetool test` against `unzip -tq`) and
# BENCH extract-20k-instructions-vs-unzip (`aetool extract` into an empty folder against
# `unzip -qo -d`), instructions executed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/benchutil.sh"
zip=$work/count20k.zip
out=$work/count20k-out
ref=$work/count20k-ref

if ! command -v valgrind >/dev/null || ! command -v unzip >/dev/null; then
  echo "bench: valgrind or unzip missing, the 20k instruction counts skipped" >&2
  exit 0
fi

python3 - "$zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(20000):
        z.writestr(f"dir{i % 500:03d}/f{i:05d}.txt", ("line %d\n" % i) * 8)
PY

# The instructions one command executes (its output is dropped).
instructions() { # CMD...
  local log=$work/count20k.log
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" >/dev/null 2>"$log" || {
    echo "count_20k: $* failed under valgrind" >&2
    cat "$log" >&2
    return 1
  }
  sed -n 's/.*Collected *: *\([0-9]*\).*/\1/p' "$log" | tail -n 1
}
fresh() { rm -rf "$out" && mkdir -p "$out"; }

# A count of a run that is wrong proves nothing: every entry must pass the test, and the
# extraction must give unzip's tree.
total=$("$aetool" test "$zip" | tail -n 1)
if [ "$total" != "$(printf 'total\t20000\t20000\t0')" ]; then
  echo "count_20k: aetool test gave '$total'" >&2
  exit 1
fi
rm -rf "$ref" && mkdir -p "$ref" && unzip -qo "$zip" -d "$ref"
fresh && "$aetool" extract "$zip" "$out" >/dev/null
if ! diff -r "$ref" "$out" >/dev/null; then
  echo "count_20k: aetool extract gives another tree than unzip" >&2
  exit 1
fi
rm -rf "$ref"

bench_line test-20k-instructions-vs-unzip "$(instructions "$aetool" test "$zip")" \
  "$(instructions unzip -tq "$zip")" instructions
fresh
ours=$(instructions "$aetool" extract "$zip" "$out")
fresh
bench_line extract-20k-instructions-vs-unzip "$ours" "$(instructions unzip -qo "$zip" -d "$out")" instructions
rm -rf "$out" "$zip" "$work/count20k.log"
