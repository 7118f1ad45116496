#!/usr/bin/env bash
# Extracting over files that are there already: a tar of 10,000 small files (a few hundred
# bytes each, in 100 folders) extracted with `aetool extract -overwrite` into a folder that
# holds the same tree from an earlier extraction, against `tar -xf` over the same tree. What
# shows is the work per replaced file (every old file stays whole until its new content is
# complete), not the reading of the archive. Prints
# BENCH extract-over-existing-vs-tar (median wall time, seconds) and
# BENCH extract-over-existing-cpu-vs-tar (median processor time, user and system, seconds).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/benchutil.sh"
reps=5

src=$work/over-src
rm -rf "$src"
python3 - "$src" <<'PY'
import os, random, sys
r = random.Random(5)
for i in range(10000):
    d = os.path.join(sys.argv[1], "d%03d" % (i // 100))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%05d.txt" % i), "w") as f:
        f.write(("line %d of a small file\n" % i) * r.randint(1, 40))
PY
tarball=$work/over.tar
rm -f "$tarball"
(cd "$src" && tar -cf "$tarball" .)
out=$work/over-out
rm -rf "$out" && mkdir -p "$out"
tar -xf "$tarball" -C "$out"

# A fast extraction that is wrong proves nothing: the old files must be replaced, whole.
find "$out" -type f -name '*.txt' -exec truncate -s 7 {} +
"$aetool" extract "$tarball" "$out" -overwrite >/dev/null
if ! diff -r "$src" "$out" >/dev/null; then
  echo "extract_over_existing: aetool's extraction over the tree differs from the input" >&2
  exit 1
fi

# Each run goes over the tree the previous run left.
ours=$(median_prepared $reps : "$aetool" extract "$tarball" "$out" -overwrite)
ref=$(median_prepared $reps : tar -xf "$tarball" -C "$out")
bench_line extract-over-existing-vs-tar "$ours" "$ref" s
ours=$(median_cpu_prepared $reps : "$aetool" extract "$tarball" "$out" -overwrite)
ref=$(median_cpu_prepared $reps : tar -xf "$tarball" -C "$out")
bench_line extract-over-existing-cpu-vs-tar "$ours" "$ref" s
rm -rf "$src" "$out" "$tarball"
