#!/usr/bin/env bash
# What --journal costs: the same run with and without it, serially and with
# --jobs=8, on two sets of files:
#   - flat: 5,000 small files (1 byte to 4 KB) in one folder, copied;
#   - tree: a copy of this machine's /usr/share/doc (about 6,000 files, links
#     removed), sorted with --recursive --move --last-dot --keep-both (or the
#     options in BENCH_TREE_OPTS).
# Each line gives the median seconds without and with the journal, and their
# ratio (the goal: at most 1.3).
# Usage: bench/cases/journal.sh [path of the built hakowake]   (default build/hakowake)
# BENCH_REPEAT (default 3) runs of each, taking turns; the median counts.
# BENCH_FLAT (default 5000) files in the flat set; BENCH_TREE (default
# /usr/share/doc) the tree copied.
set -euo pipefail

hakowake=$(realpath "${1:-build/hakowake}")
repeat=${BENCH_REPEAT:-3}
flat=${BENCH_FLAT:-5000}
tree_from=${BENCH_TREE:-/usr/share/doc}
[ -x "$hakowake" ] || { echo "journal.sh: no program at $hakowake" >&2; exit 2; }
[ -d "$tree_from" ] || { echo "journal.sh: no tree at $tree_from" >&2; exit 2; }

root=$(mktemp -d /var/tmp/hakowake-bench-XXXXXX)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/bin" "$root/work"
cd "$root/work"
cp "$hakowake" "$root/bin/hakowake"
cat >"$root/bin/hakowake.CFG" <<'CFG'
head_path = out
other_path = out/ETC
A:.DOC = DOC
A:.TXT = TXT
B:.GZ = GZ
B:.HTML = HTML
C:.PNG = PIC
C:.DAT = DAT
CFG

mkdir -p flat.src tree.src
python3 - "$flat" <<'PY'
import os, sys
data = os.urandom(4096)
exts = ["DOC", "TXT", "GZ", "HTML", "PNG", "DAT", "CSV", "LOG"]
for n in range(int(sys.argv[1])):
    with open("flat.src/file%05d.%s" % (n, exts[n % len(exts)]), "wb") as f:
        f.write(data[: (n * 7919) % 4096 + 1])
PY
cp -r "$tree_from"/. tree.src/ 2>/dev/null || true
find tree.src -type l -delete
find tree.src ! -readable -prune -exec rm -rf {} + 2>/dev/null || true
tree_files=$(find tree.src -type f | wc -l)

now() { date +%s%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One run of the set $1 with the options after it, from a fresh copy of the
# set and an empty destination; prints the seconds.
timed() {
  local set=$1
  shift
  rm -rf in out j j.backup HAKOWAKE.ERR
  cp -a "$set.src" in
  sync
  local t0 t1
  t0=$(now)
  "$root/bin/hakowake" 'in/*.*' "$@" >/dev/null 2>"$root/stderr" ||
    { cat "$root/stderr" >&2; echo "journal.sh: failed: $set $*" >&2; exit 1; }
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f\n", (b - a) / 1e9 }'
}

# Checked once each: every file sorted (or, moved, left in place by the
# same-name decision), and the journal takes the run back.
check() {
  local set=$1 count=$2
  shift 2
  timed "$set" "$@" --journal=j >/dev/null
  local left=0
  case " $* " in *" --move "*) left=$(find in -type f | wc -l) ;; esac
  [ "$(($(find out -type f | wc -l) + left))" -eq "$count" ] || { echo "journal.sh: not every file sorted: $set $*" >&2; exit 1; }
  "$root/bin/hakowake" --undo=j >/dev/null 2>"$root/stderr" || { cat "$root/stderr" >&2; exit 1; }
  diff -r "$set.src" in >/dev/null || { echo "journal.sh: undo left the set changed: $set $*" >&2; exit 1; }
}

measure() {
  local label=$1 set=$2
  shift 2
  : >"$root/t.plain"; : >"$root/t.journal"
  for ((i = 0; i < repeat; i++)); do
    timed "$set" "$@" >>"$root/t.plain"
    timed "$set" "$@" --journal=j >>"$root/t.journal"
  done
  local p j
  p=$(median <"$root/t.plain")
  j=$(median <"$root/t.journal")
  printf 'journal: %-40s without %.3f s, with %.3f s, ratio %.2f\n' "$label" "$p" "$j" \
    "$(awk -v a="$j" -v b="$p" 'BEGIN { print a / b }')"
}

read -r -a tree_opts <<<"${BENCH_TREE_OPTS:---recursive --move --last-dot --keep-both}"
check flat "$flat"
check tree "$tree_files" "${tree_opts[@]}"
measure "flat: $flat files, copy" flat
measure "flat: $flat files, copy, --jobs=8" flat --jobs=8
measure "tree: $tree_files files, move" tree "${tree_opts[@]}"
measure "tree: $tree_files files, move, --jobs=8" tree "${tree_opts[@]}" --jobs=8
