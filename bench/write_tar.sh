#!/usr/bin/env bash
# Tar writing: `aetool add` of a folder of corpus copies (150 MB or more, some 600 files)
# into a new .tar against `tar -cf` of the same folder. Each run writes a new archive (the
# old one is removed, and the disk synced, outside the timed part). Prints
# BENCH write-tar-vs-tar (median wall time, seconds).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/benchutil.sh"
reps=5

src=$work/tar-src
corpus_copies "$src/data" 150
ours_tar=$work/write-ours.tar
ref_tar=$work/write-ref.tar

ours=$(median_new $reps "$ours_tar" "$src" "$aetool" add "$ours_tar" data)
ref=$(median_new $reps "$ref_tar" "$src" tar -cf "$ref_tar" data)
# A fast archive that is wrong proves nothing: GNU tar must read back the folder as it is.
check=$work/write-check
rm -rf "$check" && mkdir -p "$check"
tar -xf "$ours_tar" -C "$check"
if ! diff -r "$src/data" "$check/data" >/dev/null; then
  echo "write_tar: what tar reads from the archive aetool wrote differs from the folder" >&2
  exit 1
fi
rm -rf "$check"
bench_line write-tar-vs-tar "$ours" "$ref" s
rm -rf "$src" "$ours_tar" "$ref_tar"
