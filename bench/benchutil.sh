# Sourced by the benchmark scripts: median wall time of a command, and the output line.
# PV_BUILD, PV_CORPUS and PV_WORK are set by bench/run.sh; alone, a script finds the build
# and the corpus beside the repository. (`here` is the sourcing script's folder.)
work=${PV_WORK:-$(mktemp -d)}
corpus=${PV_CORPUS:-$here/../../shared/corpus}
aetool=${PV_BUILD:-$here/../build-release}/bin/aetool
median_seconds() { # REPS CMD...
  local reps=$1; shift
  local i a b
  for ((i = 0; i < reps; i++)); do
    a=$(date +%s%N)
    "$@" >/dev/null 2>&1
    b=$(date +%s%N)
    echo $((b - a))
  done | median_of_ns
}
# The median of the nanosecond counts on standard input, or given as arguments, in seconds.
median_of_ns() {
  if [ $# -gt 0 ]; then printf '%s\n' "$@"; else cat; fi |
    sort -n | awk '{v[NR]=$1} END{printf "%.4f\n", v[int((NR+1)/2)]/1e9}'
}
# The median wall time, in seconds, of REPS runs of CMD (its output dropped). Before each
# run, untimed: the shell command PREP (":" for none), then a sync, so that the dirty pages
# of what came before are not written out within the timed part.
median_prepared() { # REPS PREP CMD...
  local reps=$1 prep=$2
  shift 2
  local i a b
  for ((i = 0; i < reps; i++)); do
    eval "$prep"
    sync
    a=$(date +%s%N)
    "$@" >/dev/null 2>&1
    b=$(date +%s%N)
    echo $((b - a))
  done | median_of_ns
}
# The same for the processor time (user and system, seconds) of CMD and its children.
median_cpu_prepared() { # REPS PREP CMD...
  local reps=$1 prep=$2
  shift 2
  local i t=$work/cpu-time
  for ((i = 0; i < reps; i++)); do
    eval "$prep"
    sync
    /usr/bin/time -f '%U %S' -o "$t" "$@" >/dev/null 2>&1
    awk '{printf "%d\n", ($1 + $2) * 1e9}' "$t"
  done | median_of_ns
}
# median_prepared of CMD run in DIR, which writes ARCHIVE anew each time (the old one is
# removed before the run).
median_new() { # REPS ARCHIVE DIR CMD...
  local reps=$1 archive=$2 dir=$3
  shift 3
  median_prepared "$reps" "rm -f $(printf %q "$archive")" in_dir "$dir" "$@"
}
# median_prepared of CMD, which writes into the folder OUT, each time made anew and empty.
median_fresh() { # REPS OUT CMD...
  local reps=$1 out=$2
  shift 2
  median_prepared "$reps" "rm -rf $(printf %q "$out") && mkdir -p $(printf %q "$out")" "$@"
}
# Runs CMD in the folder DIR; the caller stays where it is.
in_dir() { # DIR CMD...
  local dir=$1
  shift
  (cd "$dir" && "$@")
}
bench_line() { # NAME OURS REF UNIT
  printf 'BENCH %s ours=%s ref=%s unit=%s\n' "$1" "$2" "$3" "$4"
}
# Opens ZIP of COUNT entries in the main window (WINDOW, the bench/window_open driver of
# PARVEX) against `aetool list` of it plus the window's bare start-up, REPS times each, with
# settings in a folder of this run's own; prints the BENCH line NAME in seconds.
window_open_vs_list() { # NAME WINDOW PARVEX AETOOL ZIP COUNT REPS
  local name=$1 window=$2 parvex=$3 aetool=$4 zip=$5 count=$6 reps=$7 total ours list startup
  export HOME=$work/$name-home XDG_CONFIG_HOME=$work/$name-home/config XDG_DATA_HOME=$work/$name-home/data
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
  # An open that is fast because the list is short proves nothing.
  "$window" "$parvex" "$zip" "$count"
  total=$("$aetool" list "$zip" | tail -n 1)
  if [ "$(cut -f1,2 <<<"$total")" != "$(printf 'total\t%s' "$count")" ]; then
    echo "$name: aetool listed '$total', not $count entries" >&2
    return 1
  fi
  ours=$(median_seconds "$reps" "$window" "$parvex" "$zip")
  list=$(median_seconds "$reps" "$aetool" list "$zip")
  startup=$(median_seconds "$reps" "$window" "$parvex" -)
  bench_line "$name" "$ours" "$(awk -v a="$list" -v b="$startup" 'BEGIN{printf "%.4f", a + b}')" s
  echo "$name: window ${ours}s, aetool list ${list}s, window start-up ${startup}s;" \
    "ratio $(awk -v o="$ours" -v a="$list" -v b="$startup" 'BEGIN{printf "%.2f", o / (a + b)}')" \
    "($(awk -v o="$ours" -v a="$list" 'BEGIN{printf "%.2f", o / a}') against the listing alone)" >&2
}
# Fills DIR (made anew) with copies of the corpus, copy1, copy2 ..., until it holds MB
# megabytes or more.
corpus_copies() { # DIR MB
  local dir=$1 mb=$2 copies=0
  rm -rf "$dir"
  mkdir -p "$dir"
  while [ "$(du -sb "$dir" | cut -f1)" -lt $((mb * 1024 * 1024)) ]; do
    copies=$((copies + 1))
    cp -r "$corpus" "$dir/copy$copies"
  done
}
# Fills DIR (made anew) with COUNT copies of the corpus, copy1 ... copyCOUNT.
corpus_count_copies() { # DIR COUNT
  local dir=$1 count=$2 c
  rm -rf "$dir"
  mkdir -p "$dir"
  for ((c = 1; c <= count; c++)); do cp -r "$corpus" "$dir/copy$c"; done
}
# A stored zip of 100,000 one-line entries in 100 folders, made with python3's zipfile (a
# zip64 end record, as such a count needs).
zip_100k() { # FILE
  python3 - "$1" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_STORED) as z:
    for i in range(100000):
        info = zipfile.ZipInfo(f"dir{i // 1000:03d}/file{i:06d}.txt", (2024, 5, 6, 7, 8, 10))
        z.writestr(info, f"entry {i}\n")
PY
}
# Writes the corpus's files one after another, over again, into FILE until it holds BYTES.
corpus_bytes() { # FILE BYTES
  python3 - "$corpus" "$1" "$2" <<'PY'
import os, sys
blob = b""
for root, _, files in sorted(os.walk(sys.argv[1])):
    for f in sorted(files):
        with open(os.path.join(root, f), "rb") as h:
            blob += h.read()
size = int(sys.argv[3])
with open(sys.argv[2], "wb") as h:
    h.write((blob * (size // max(1, len(blob)) + 1))[:size])
PY
}
