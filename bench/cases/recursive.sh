#!/usr/bin/env bash
# --recursive over 100,000 small files in 1,000 folders (BENCH_FOLDERS x
# BENCH_PER_FOLDER), sorted by nine extensions into eight directories, against
# `cp -p -r` of the same tree, in the same run, serially and with --jobs=8
# (goal at most 0.35 times `cp -p -r`); and the memory the listing of
# the tree takes:
#   - the largest resident set (/usr/bin/time -f %M) of the copy run, and of a
#     batch run (/B: the same listing and pass, nothing copied) over the whole
#     tree and over a tree of one file;
#   - from the two batch runs, the bytes per file beyond its path.
# Usage: bench/cases/recursive.sh [path of the built hakowake]   (default build/hakowake)
# BENCH_REPEAT (default 3) runs of each, taking turns; the median counts.
set -euo pipefail

hakowake=$(realpath "${1:-build/hakowake}")
repeat=${BENCH_REPEAT:-3}
folders=${BENCH_FOLDERS:-1000}
per_folder=${BENCH_PER_FOLDER:-100}
count=$((folders * per_folder))
[ -x "$hakowake" ] || { echo "recursive.sh: no program at $hakowake" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "recursive.sh: /usr/bin/time is needed for the resident set" >&2; exit 2; }

root=$(mktemp -d /tmp/hakowake-bench-XXXXXX)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/bin" "$root/work/in" "$root/work/one/dir0000"
cd "$root/work"
cp "$hakowake" "$root/bin/hakowake"
cat >"$root/bin/hakowake.CFG" <<'CFG'
head_path = out
other_path = out/ETC
A:.DOC = DOC
A:.TXT = TXT
B:.C = SRC
B:.H = INC
C:.EXE = BIN
C:.JPG = PIC
C:.DAT = DAT
CFG

# in/dir0000 ... in/dir0999, each with file000000.DOC ...: unique names, 1
# byte to 1 KB each. The mean length of the paths below in/ goes to
# $root/path_bytes.
python3 - "$folders" "$per_folder" "$root/path_bytes" <<'PY'
import os, sys
folders, per = int(sys.argv[1]), int(sys.argv[2])
exts = ["DOC", "TXT", "C", "H", "EXE", "JPG", "DAT", "CSV", "LOG"]
data = os.urandom(1024)
total = 0
for d in range(folders):
    folder = "dir%04d" % d
    os.mkdir(os.path.join("in", folder))
    for i in range(per):
        n = d * per + i
        rel = "%s/file%06d.%s" % (folder, n, exts[n % len(exts)])
        total += len(rel)
        with open(os.path.join("in", rel), "wb") as f:
            f.write(data[: (n * 7919) % 1024 + 1])
with open(sys.argv[3], "w") as f:
    f.write("%.1f\n" % (total / (folders * per)))
PY
printf 'x' >one/dir0000/file000000.DOC
path_bytes=$(cat "$root/path_bytes")
find in -type f -exec cat {} + >/dev/null  # every run starts from the page cache

now() { date +%s%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Times one run of "$@" from an empty destination; prints the seconds. The
# resident set (KB) of the run goes to $root/rss.
timed() {
  rm -rf out peer HAKOWAKE.ERR HAKOBE.BAT
  mkdir -p peer
  sync
  local t0 t1
  t0=$(now)
  /usr/bin/time -f %M -o "$root/rss" "$@" >/dev/null 2>"$root/stderr" ||
    { cat "$root/stderr" >&2; echo "recursive.sh: failed: $*" >&2; exit 1; }
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f\n", (b - a) / 1e9 }'
}

# Checked once: every file sorted, none twice, eight directories.
timed "$root/bin/hakowake" 'in/*.*' --recursive >/dev/null
[ "$(find out -type f | wc -l)" -eq "$count" ] || { echo "recursive.sh: not every file sorted" >&2; exit 1; }
[ "$(find out -mindepth 1 -type d | wc -l)" -eq 8 ] || { echo "recursive.sh: expected eight directories" >&2; exit 1; }
cmp in/dir0123/file012343.EXE out/BIN/file012343.EXE

: >"$root/t.hako"; : >"$root/t.jobs"; : >"$root/t.cp"; : >"$root/r.hako"; : >"$root/r.jobs"
for ((i = 0; i < repeat; i++)); do
  h=$(timed "$root/bin/hakowake" 'in/*.*' --recursive)
  copy_rss=$(cat "$root/rss")
  j=$(timed "$root/bin/hakowake" 'in/*.*' --recursive --jobs=8)
  jobs_rss=$(cat "$root/rss")
  [ "$(find out -type f | wc -l)" -eq "$count" ] || { echo "recursive.sh: --jobs=8 missed files" >&2; exit 1; }
  c=$(timed cp -p -r in/. peer/)
  cp_rss=$(cat "$root/rss")
  echo "$h" >>"$root/t.hako"; echo "$j" >>"$root/t.jobs"; echo "$c" >>"$root/t.cp"
  # The ratios of the runs that took turns.
  awk -v a="$h" -v b="$c" 'BEGIN { print a / b }' >>"$root/r.hako"
  awk -v a="$j" -v b="$c" 'BEGIN { print a / b }' >>"$root/r.jobs"
done
timed "$root/bin/hakowake" 'in/*.*' --recursive /B >/dev/null
batch_rss=$(cat "$root/rss")
[ "$(wc -l <HAKOBE.BAT)" -eq "$count" ] || { echo "recursive.sh: the script misses files" >&2; exit 1; }
timed "$root/bin/hakowake" 'one/*.*' --recursive /B >/dev/null
one_rss=$(cat "$root/rss")

h=$(median <"$root/t.hako")
j=$(median <"$root/t.jobs")
c=$(median <"$root/t.cp")
printf 'recursive: %d files in %d folders into 8 directories, %d turns: hakowake %.3f s, --jobs=8 %.3f s, cp -p -r %.3f s; ratios (medians of the turns) %.2f serial, %.2f --jobs=8 (goal <= 0.35)\n' \
  "$count" "$folders" "$repeat" "$h" "$j" "$c" "$(median <"$root/r.hako")" "$(median <"$root/r.jobs")"
echo "recursive: max RSS: copy run ${copy_rss} KB, --jobs=8 ${jobs_rss} KB (cp -p -r ${cp_rss} KB); /B run ${batch_rss} KB over ${count} files, ${one_rss} KB over one file"
awk -v a="$batch_rss" -v b="$one_rss" -v n="$count" -v p="$path_bytes" \
  'BEGIN { printf "recursive: %.0f bytes per file, %.1f of them its path, %.0f beyond it\n", (a - b) * 1024 / n, p, (a - b) * 1024 / n - p }'
