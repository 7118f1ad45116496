#!/usr/bin/env bash
# LZX at its highest effort against our MSZIP, in one cabinet writer: a shared library (the
# first of those below that is installed; x86 code, where the call translation counts) and
# the corpus as a whole, each added with `aetool add -method lzx -level X` and with
# `aetool add -method mszip`. Every LZX cabinet is read back by cabextract, byte-exact. Prints
# BENCH lzx-size-vs-mszip-library and BENCH lzx-size-vs-mszip-corpus (bytes) and
# BENCH lzx-time-vs-mszip-library and BENCH lzx-time-vs-mszip-corpus (median seconds).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/benchutil.sh"
reps=3
lib=
for l in /usr/lib/x86_64-linux-gnu/libQt6Core.so.6 /usr/lib/x86_64-linux-gnu/libstdc++.so.6; do
  if [ -f "$l" ]; then lib=$l; break; fi
done
src=$work/lzx-vs-src
rm -rf "$src" && mkdir -p "$src/library"
[ -n "$lib" ] && cp -L "$lib" "$src/library/$(basename "$lib")"
cp -r "$corpus" "$src/corpus"

one() { # NAME FOLDER
  local name=$1 folder=$2 lzx=$work/lzx-vs.cab ms=$work/mszip-vs.cab
  local t_lzx t_ms
  t_lzx=$(median_new $reps "$lzx" "$src" "$aetool" add "$lzx" "$folder" -method lzx -level X)
  t_ms=$(median_new $reps "$ms" "$src" "$aetool" add "$ms" "$folder" -method mszip)
  if command -v cabextract >/dev/null; then
    local back=$work/lzx-vs-back
    rm -rf "$back" && mkdir -p "$back"
    cabextract -q -d "$back" "$lzx" >/dev/null
    if ! diff -r "$src/$folder" "$back/$folder" >/dev/null; then
      echo "lzx_vs_mszip: cabextract reads back from the LZX cabinet of $folder what differs from it" >&2
      exit 1
    fi
    rm -rf "$back"
  fi
  bench_line "lzx-size-vs-mszip-$name" "$(stat -c %s "$lzx")" "$(stat -c %s "$ms")" bytes
  bench_line "lzx-time-vs-mszip-$name" "$t_lzx" "$t_ms" s
  rm -f "$lzx" "$ms"
}
[ -n "$lib" ] && one library library
one corpus corpus
rm -rf "$src"
