#!/usr/bin/env bash
# Copy speed and memory of hakowake against peers doing the same work on the
# same data, in the same run:
#   - one 256 MB file: against `dd bs=30000` + `touch -r` (a read-and-write
#     copy in the same block size; goal at most 1.05 times) and against
#     `cp -p` (which copies inside the kernel; reported as it is);
#   - 5,000 small files: against one `cp -p` over all of them (goal at most
#     1.25 times);
#   - the largest resident set of hakowake for a 1 MB file, the 256 MB file
#     and the 5,000 files (flat: the copy buffers, not the data).
# Usage: bench/cases/copy.sh [path of the built hakowake]   (default build/hakowake)
# BENCH_REPEAT (default 5) runs of each; the median counts. BENCH_DIR is the
# folder to work in (default a new one under /tmp, removed at the end).
set -euo pipefail

hakowake=$(realpath "${1:-build/hakowake}")
repeat=${BENCH_REPEAT:-5}
big_mb=${BENCH_BIG_MB:-256}
small_count=${BENCH_SMALL_COUNT:-5000}
[ -x "$hakowake" ] || { echo "copy.sh: no program at $hakowake" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "copy.sh: /usr/bin/time is needed for the resident set" >&2; exit 2; }

root=${BENCH_DIR:-$(mktemp -d /tmp/hakowake-bench-XXXXXX)}
[ -n "${BENCH_DIR:-}" ] || trap 'rm -rf "$root"' EXIT
mkdir -p "$root/bin" "$root/work/in" "$root/work/small"
cd "$root/work"

# The program and its configuration: every .DAT file goes to out/DAT.
cp "$hakowake" "$root/bin/hakowake"
printf 'head_path = out\r\nother_path = out/ETC\r\nC:.DAT = DAT\r\n' >"$root/bin/hakowake.CFG"

head -c $((big_mb * 1024 * 1024)) /dev/urandom >in/BIG.DAT
head -c $((1024 * 1024)) /dev/urandom >in/ONE.DAT
touch -d '2021-03-04 05:06:07.123456789' in/BIG.DAT in/ONE.DAT
for ((i = 0; i < small_count; i++)); do
  # Sizes from 1 byte to 8 KB, as a folder of small files has them.
  head -c $(((i * 7919) % 8192 + 1)) /dev/urandom >"small/F$(printf %05d "$i").DAT"
done
cat in/BIG.DAT small/* >/dev/null  # every run starts from the page cache

now() { date +%s%N; }

# Times one run of "$@" after `prepare` emptied its destination; prints the
# seconds. The resident set (KB) of the run goes to $root/rss.
timed() {
  local prepare=$1
  shift
  $prepare
  sync
  local t0 t1
  t0=$(now)
  /usr/bin/time -f %M -o "$root/rss" "$@" >/dev/null 2>"$root/stderr" ||
    { cat "$root/stderr" >&2; echo "copy.sh: failed: $*" >&2; exit 1; }
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f\n", (b - a) / 1e9 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

clean_out() { rm -rf out peer HAKOWAKE.ERR; mkdir -p peer; }

dd_touch() { dd if=in/BIG.DAT of=peer/BIG.DAT bs=30000 status=none && touch -r in/BIG.DAT peer/BIG.DAT; }
export -f dd_touch

# The copy is checked once before it is timed: same bytes, same time stamp.
clean_out
"$root/bin/hakowake" in/BIG.DAT >/dev/null
cmp in/BIG.DAT out/DAT/BIG.DAT
[ "$(stat -c %y in/BIG.DAT)" = "$(stat -c %y out/DAT/BIG.DAT)" ] ||
  { echo "copy.sh: the copy's stamp differs from its source's" >&2; exit 1; }

# The runs of hakowake and of its peers take turns, so that a change in the
# load of the machine weighs on all of them alike.
: >"$root/t.big_hako"; : >"$root/t.big_dd"; : >"$root/t.big_cp"
: >"$root/t.small_hako"; : >"$root/t.small_cp"
for ((i = 0; i < repeat; i++)); do
  timed clean_out "$root/bin/hakowake" in/BIG.DAT >>"$root/t.big_hako"
  big_rss=$(cat "$root/rss")
  timed clean_out bash -c dd_touch >>"$root/t.big_dd"
  timed clean_out cp -p in/BIG.DAT peer/BIG.DAT >>"$root/t.big_cp"
  timed clean_out "$root/bin/hakowake" 'small/*.DAT' >>"$root/t.small_hako"
  small_rss=$(cat "$root/rss")
  [ "$(ls out/DAT | wc -l)" -eq "$small_count" ] ||
    { echo "copy.sh: not every small file was copied" >&2; exit 1; }
  timed clean_out cp -p small/*.DAT peer/ >>"$root/t.small_cp"
done
timed clean_out "$root/bin/hakowake" in/ONE.DAT >/dev/null
one_rss=$(cat "$root/rss")
for t in big_hako big_dd big_cp small_hako small_cp; do
  printf -v "$t" %s "$(median <"$root/t.$t")"
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "copy: ${big_mb} MB file: hakowake ${big_hako} s, dd bs=30000 + touch -r ${big_dd} s: $(ratio "$big_hako" "$big_dd")x (goal <= 1.05)"
echo "copy: ${big_mb} MB file: hakowake ${big_hako} s, cp -p ${big_cp} s: $(ratio "$big_hako" "$big_cp")x (as it is)"
echo "copy: ${small_count} small files: hakowake ${small_hako} s, one cp -p ${small_cp} s: $(ratio "$small_hako" "$small_cp")x (goal <= 1.25)"
echo "copy: max RSS of hakowake: 1 MB file ${one_rss} KB, ${big_mb} MB file ${big_rss} KB, ${small_count} files ${small_rss} KB"
