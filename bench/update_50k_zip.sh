#!/usr/bin/env bash
# Changing a big zip of many entries: one zip of 50,000 entries of 2 to 8 KB (slices of the
# corpus, deflated, in 250 folders) made here with python3's zipfile. Adding one small file
# and deleting one entry both rewrite the whole archive, so the cost per kept entry shows
# (its headers read, checked and copied), not the encoder. Each run changes a fresh copy
# of the zip (copied outside the timed part). Prints BENCH update-50k-zip-vs-zip (one add
# and one delete, `aetool add` + `aetool delete` against `zip` + `zip -d`), and the two
# halves as BENCH update-50k-zip-add-vs-zip and BENCH update-50k-zip-delete-vs-zip
# (median wall time, seconds). The zip front-end with its library stand-in adds the same
# file: BENCH update-50k-zipfront-vs-zip (`aetool zip-add` against `zip`, median wall time)
# and BENCH update-50k-zipfront-write-calls-vs-zip (the calls that write the new archive,
# counted by strace: write, writev, pwrite64 and copy_file_range).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/benchutil.sh"
reps=5
if ! command -v zip >/dev/null; then
  echo "bench: zip missing, update-50k-zip-vs-zip skipped" >&2
  exit 0
fi

base=$work/big50k.zip
python3 - "$corpus" "$base" <<'PY'
import os, random, sys, zipfile
blob = b""
for root, _, files in sorted(os.walk(sys.argv[1])):
    for f in sorted(files):
        with open(os.path.join(root, f), "rb") as h:
            blob += h.read()
rnd = random.Random(50000)
with zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    for i in range(50000):
        size = rnd.randint(2000, 8000)
        at = rnd.randint(0, len(blob) - size)
        z.writestr(zipfile.ZipInfo(f"d{i % 250:03d}/f{i:05d}.dat", (2024, 5, 6, 7, 8, 10)),
                   blob[at:at + size], zipfile.ZIP_DEFLATED, 1)
PY
src=$work/update-src
rm -rf "$src" && mkdir -p "$src"
head -c 3000 "$corpus/alice29.txt" >"$src/added.txt"
victim=d123/f01123.dat
copy=$work/update.zip

# Median of REPS runs of CMD (run in $src) on a fresh copy of the big zip at $copy.
median_on_copy() { # REPS CMD...
  local reps=$1
  shift
  median_prepared "$reps" 'cp "$base" "$copy"' in_dir "$src" "$@"
}

# A fast update that is wrong proves nothing: after an add and a delete, unzip must find
# the archive sound, with the new file and without the deleted one.
cp "$base" "$copy"
(cd "$src" && "$aetool" add "$copy" added.txt >/dev/null && "$aetool" delete "$copy" "$victim" >/dev/null)
listing=$(unzip -Z1 "$copy")
if ! unzip -tq "$copy" >/dev/null || ! grep -qx added.txt <<<"$listing" || grep -qx "$victim" <<<"$listing" ||
  [ "$(wc -l <<<"$listing")" -ne 50000 ]; then
  echo "update_50k_zip: the archive aetool changed is not what zip would make of it" >&2
  exit 1
fi

ours_add=$(median_on_copy $reps "$aetool" add "$copy" added.txt)
ref_add=$(median_on_copy $reps zip -q "$copy" added.txt)
ours_del=$(median_on_copy $reps "$aetool" delete "$copy" "$victim")
ref_del=$(median_on_copy $reps zip -qd "$copy" "$victim")
sum() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.4f\n", a + b}'; }
bench_line update-50k-zip-vs-zip "$(sum "$ours_add" "$ours_del")" "$(sum "$ref_add" "$ref_del")" s
bench_line update-50k-zip-add-vs-zip "$ours_add" "$ref_add" s
bench_line update-50k-zip-delete-vs-zip "$ours_del" "$ref_del" s

cp "$base" "$copy"
(cd "$src" && "$aetool" zip-add "$copy" added.txt >/dev/null)
listing=$(unzip -Z1 "$copy")
if ! unzip -tq "$copy" >/dev/null || ! grep -qx added.txt <<<"$listing" || [ "$(wc -l <<<"$listing")" -ne 50001 ]; then
  echo "update_50k_zip: the archive the zip front-end changed is not what zip would make of it" >&2
  exit 1
fi
bench_line update-50k-zipfront-vs-zip "$(median_on_copy $reps "$aetool" zip-add "$copy" added.txt)" "$ref_add" s
if command -v strace >/dev/null; then
  # The number of calls of the write family that one add makes (its children included).
  write_calls() { # CMD...
    cp "$base" "$copy"
    (cd "$src" && strace -f -c -o "$work/strace.txt" "$@" >/dev/null 2>&1)
    awk '$NF ~ /^(write|writev|pwrite64|pwritev|copy_file_range)$/ {n += $4} END {print n + 0}' "$work/strace.txt"
  }
  bench_line update-50k-zipfront-write-calls-vs-zip "$(write_calls "$aetool" zip-add "$copy" added.txt)" \
    "$(write_calls zip -q "$copy" added.txt)" calls
else
  echo "bench: strace missing, update-50k-zipfront-write-calls-vs-zip skipped" >&2
fi
rm -rf "$src" "$base" "$copy"
