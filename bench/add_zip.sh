#!/usr/bin/env bash
# Zip writing: `aetool add` of a folder of corpus copies (30 MB or more) at the normal
# effort (N) against `zip -qr -6` and `7zz a -tzip -mmt=1` on the same folder. Each run
# writes a new archive (the old one is removed outside the timed part). Prints
# BENCH add-zip-vs-zip6 and BENCH add-zip-vs-7zz (median wall time, seconds) and
# BENCH add-zip-size-vs-zip6 (archive bytes).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/benchutil.sh"
reps=5

src=$work/add-src
rm -rf "$src"
corpus_copies "$src/data" 30
ours_zip=$work/add-ours.zip
ref_zip=$work/add-ref.zip

ours=$(median_new $reps "$ours_zip" "$src" "$aetool" add "$ours_zip" data -level N)
# A fast archive that is wrong proves nothing.
if ! (cd "$work" && unzip -tq "$ours_zip" >/dev/null); then
  echo "add_zip: unzip -t fails on the archive aetool wrote" >&2
  exit 1
fi
ref=$(median_new $reps "$ref_zip" "$src" zip -qr -6 "$ref_zip" data)
bench_line add-zip-vs-zip6 "$ours" "$ref" s
bench_line add-zip-size-vs-zip6 "$(stat -c %s "$ours_zip")" "$(stat -c %s "$ref_zip")" bytes
if command -v 7zz >/dev/null; then
  bench_line add-zip-vs-7zz "$ours" "$(median_new $reps "$ref_zip" "$src" 7zz a -tzip -mmt=1 -bd "$ref_zip" data)" s
fi
rm -rf "$src" "$ours_zip" "$ref_zip"
