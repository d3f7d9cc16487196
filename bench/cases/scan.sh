#!/usr/bin/env bash
# The archive scan of a 20,000-member archive against `lhasa l` of the same
# archive, all as whole processes, best of several runs; a ratio is the
# time of `lhasa l` over the time of the scan.
# usage: scan.sh [path of the built hakowake, default build/hakowake]
set -euo pipefail
bench=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "${1:-build/hakowake}")
scan_time=$(dirname "$bin")/bench/scan_time
members=20000
runs=${BENCH_RUNS:-7}

[ -x "$scan_time" ] || { echo "scan.sh: $scan_time not built" >&2; exit 1; }
command -v lhasa >/dev/null || { echo "scan.sh: lhasa not installed" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
archive=$tmp/BIG.LZH
python3 "$bench/make_lzh.py" "$archive" "$members"

# Both readers must see every member before their times mean anything.
listed=$(lhasa l "$archive" | grep -c '^\[' || true)
[ "$listed" -eq "$members" ] || { echo "scan.sh: lhasa l lists $listed members" >&2; exit 1; }
scanned=$("$scan_time" "$archive" 2>/dev/null | grep -c ' No\.' || true)
[ "$scanned" -eq "$members" ] || { echo "scan.sh: the scan lists $scanned members" >&2; exit 1; }

echo "archive: $members members, $(stat -c %s "$archive") bytes"
echo "in-process scan, no listing: $("$scan_time" -q "$archive" 2>&1)"
echo "in-process scan, /V listing: $("$scan_time" "$archive" 2>&1 >/dev/null)"
quiet_ms=$(python3 "$bench/best_time.py" "$runs" "$scan_time" -q "$archive")
scan_ms=$(python3 "$bench/best_time.py" "$runs" "$scan_time" "$archive")
lhasa_ms=$(python3 "$bench/best_time.py" "$runs" lhasa l "$archive")
ratio() { python3 -c "print('%.1f' % ($1 / $2))"; }
echo "lhasa l:                      $lhasa_ms ms"
echo "scan, no listing (process):   $quiet_ms ms   ratio $(ratio "$lhasa_ms" "$quiet_ms")"
echo "scan, /V listing (process):   $scan_ms ms   ratio $(ratio "$lhasa_ms" "$scan_ms")"

# The whole program in batch mode with /V, once it routes archives by their
# members: nothing is copied, the batch script is written in a scratch folder.
mkdir -p "$tmp/bin" "$tmp/work"
cp "$bin" "$tmp/bin/hakowake"
printf 'other_path = ETC\r\nA:.DOC = DOC\r\nB:.C = SRC\r\n' >"$tmp/bin/hakowake.CFG"
cp "$archive" "$tmp/work/BIG.LZH"
cd "$tmp/work"
program_lines=$("$tmp/bin/hakowake" BIG.LZH /B /V 2>/dev/null | grep -c ' No\.' || true)
if [ "$program_lines" -eq "$members" ]; then
  program_ms=$(python3 "$bench/best_time.py" "$runs" "$tmp/bin/hakowake" BIG.LZH /B /V)
  echo "hakowake BIG.LZH /B /V:       $program_ms ms   ratio $(ratio "$lhasa_ms" "$program_ms")"
else
  echo "hakowake BIG.LZH /B /V:       not timed (the program listed $program_lines members)"
fi
