#!/usr/bin/env bash
# Extraction speed: `aetool extract` of a deflated zip against `unzip` and `7zz x`, and of
# a .tar.gz against `tar xzf`, all on the same inputs: several copies of the corpus (30 MB
# or more) packed here. Each run extracts into an empty folder; the folder is emptied
# outside the timed part. Prints BENCH extract-zip-vs-unzip, BENCH extract-zip-vs-7zz and
# BENCH extract-tgz-vs-tar (median wall time, seconds).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/benchutil.sh"
reps=5

src=$work/extract-src
corpus_copies "$src" 30
zip=$work/extract.zip
tgz=$work/extract.tar.gz
rm -f "$zip" "$tgz"
(cd "$src" && zip -qr -6 "$zip" . && tar czf "$tgz" .)
out=$work/extract-out

# A fast extraction that is wrong proves nothing.
check() { # WHAT
  rm -rf "$out" && mkdir -p "$out"
  "$aetool" extract "$1" "$out" >/dev/null
  if ! diff -r "$src" "$out" >/dev/null; then
    echo "extract_zip_tgz: aetool's extraction of $1 differs from the input" >&2
    exit 1
  fi
}
check "$zip"
check "$tgz"

ours=$(median_fresh $reps "$out" "$aetool" extract "$zip" "$out")
if command -v unzip >/dev/null; then
  bench_line extract-zip-vs-unzip "$ours" "$(median_fresh $reps "$out" unzip -qo "$zip" -d "$out")" s
fi
if command -v 7zz >/dev/null; then
  bench_line extract-zip-vs-7zz "$ours" "$(median_fresh $reps "$out" 7zz x -y -bd "-o$out" "$zip")" s
fi
ours=$(median_fresh $reps "$out" "$aetool" extract "$tgz" "$out")
bench_line extract-tgz-vs-tar "$ours" "$(median_fresh $reps "$out" tar xzf "$tgz" -C "$out")" s
rm -rf "$out" "$src" "$zip" "$tgz"
