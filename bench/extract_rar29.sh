#!/usr/bin/env bash
# Whole-program extraction of RAR 2.9 LZ archives (plain LZ, the E8E9 and Delta filters, a
# wave file): aetool extract against bsdtar, which reads RAR 2.9 too. No RAR 2.9 packer is
# at hand to make archives of the corpus, so the archives are third-party samples from
# ../shared/samples/rar; each timed run extracts every one of them three times, each into a
# fresh folder. Median of several runs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/benchutil.sh"
aetool="$PV_BUILD/bin/aetool"
samples=${PV_SAMPLES:-$here/../../shared/samples}/rar
work="$PV_WORK/extract_rar29"
rm -rf "$work" && mkdir -p "$work"
reps=7
archives=(
  "$samples/libarchive/test_read_format_rar_compress_best.rar"
  "$samples/libarchive/test_read_format_rar_filter.rar"
  "$samples/junrar/audio/BoatModernEnglish-regular-unpack30.rar"
)

if ! command -v bsdtar >/dev/null; then
  echo "bench: bsdtar missing, extract-rar29-lz-vs-bsdtar skipped" >&2
  exit 0
fi
for a in "${archives[@]}"; do
  if [ ! -f "$a" ]; then
    echo "bench: $samples missing, extract-rar29-lz-vs-bsdtar skipped" >&2
    exit 0
  fi
done

each() { # CMD...: runs CMD ARCHIVE OUT three times for every archive
  local a i
  for a in "${archives[@]}"; do
    for i in 1 2 3; do
      rm -rf "$work/out" && mkdir -p "$work/out"
      "$@" "$a" "$work/out" >/dev/null
    done
  done
}
ours() { "$aetool" extract "$1" "$2"; }
ref() { bsdtar -xf "$1" -C "$2"; }
o=$(median_seconds $reps each ours)
r=$(median_seconds $reps each ref)
bench_line extract-rar29-lz-vs-bsdtar "$o" "$r" s
