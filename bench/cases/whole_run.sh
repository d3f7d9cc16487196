#!/usr/bin/env bash
# A whole run: 5,000 files of mixed extensions sorted into eight directories,
# against one `cp -p` of the same files into one directory, in the same run.
# Usage: bench/cases/whole_run.sh [path of the built hakowake]   (default build/hakowake)
# BENCH_REPEAT (default 5) runs of each, taking turns; the median counts.
set -euo pipefail

hakowake=$(realpath "${1:-build/hakowake}")
repeat=${BENCH_REPEAT:-5}
count=${BENCH_COUNT:-5000}
[ -x "$hakowake" ] || { echo "whole_run.sh: no program at $hakowake" >&2; exit 2; }

root=$(mktemp -d /tmp/hakowake-bench-XXXXXX)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/bin" "$root/work/in"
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
exts=(DOC TXT C H EXE JPG DAT CSV LOG)
for ((i = 0; i < count; i++)); do
  head -c $(((i * 7919) % 8192 + 1)) /dev/urandom >"in/F$(printf %05d "$i").${exts[i % ${#exts[@]}]}"
done
cat in/* >/dev/null

now() { date +%s%N; }
timed() {
  rm -rf out peer HAKOWAKE.ERR
  mkdir -p peer
  sync
  local t0 t1
  t0=$(now)
  "$@" >/dev/null 2>&1 || { echo "whole_run.sh: failed: $*" >&2; exit 1; }
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f\n", (b - a) / 1e9 }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Checked once: every file sorted, eight directories.
timed "$root/bin/hakowake" 'in/*.*' >/dev/null
[ "$(find out -type f | wc -l)" -eq "$count" ] || { echo "whole_run.sh: not every file sorted" >&2; exit 1; }
[ "$(find out -mindepth 1 -type d | wc -l)" -eq 8 ] || { echo "whole_run.sh: expected eight directories" >&2; exit 1; }

: >"$root/t.hako"; : >"$root/t.cp"
for ((i = 0; i < repeat; i++)); do
  timed "$root/bin/hakowake" 'in/*.*' >>"$root/t.hako"
  timed cp -p -r in/. peer/ >>"$root/t.cp"
done
h=$(median <"$root/t.hako")
c=$(median <"$root/t.cp")
printf '%d files into 8 directories: hakowake %.3f s, cp -p %.3f s, ratio %.2f\n' \
  "$count" "$h" "$c" "$(awk -v a="$h" -v b="$c" 'BEGIN { print a / b }')"
