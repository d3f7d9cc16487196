#!/usr/bin/env bash
# The archive scan of a 20,000-member archive against `lhasa l` of the same
# archive, all as whole processes, best of several runs; a ratio is the
# time of `lhasa l` over the time of the scan, and "of lhasa" the time of the
# scan over that of `lhasa l`. Once with header levels 0 and 1, as the DOS
# program reads them; once with level-2 headers under --all-levels, in an
# archive of 200,000 members (BENCH_LEVEL2_MEMBERS).
# usage: scan.sh [path of the built hakowake, default build/hakowake]
set -euo pipefail
bench=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "${1:-build/hakowake}")
scan_time=$(dirname "$bin")/bench/scan_time
members=20000
level2_members=${BENCH_LEVEL2_MEMBERS:-200000}
runs=${BENCH_RUNS:-7}

[ -x "$scan_time" ] || { echo "scan.sh: $scan_time not built" >&2; exit 1; }
command -v lhasa >/dev/null || { echo "scan.sh: lhasa not installed" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/bin" "$tmp/work"
cp "$bin" "$tmp/bin/hakowake"
printf 'other_path = ETC\r\nA:.DOC = DOC\r\nB:.C = SRC\r\n' >"$tmp/bin/hakowake.CFG"
ratio() { python3 -c "print('%.1f, %.3f of lhasa' % ($1 / $2, $2 / $1))"; }

# measure TITLE ARCHIVE MEMBERS [-a]: the figures of one archive; -a reads it
# with --all-levels.
measure() {
  local title=$1 archive=$2 members=$3 flags=() options=()
  if [ "${4:-}" = -a ]; then
    flags=(-a)
    options=(--all-levels)
  fi
  echo "-- $title: $members members, $(stat -c %s "$archive") bytes"
  # Both readers must see every member before their times mean anything.
  local listed scanned
  listed=$(lhasa l "$archive" | grep -c '^\[' || true)
  [ "$listed" -eq "$members" ] || { echo "scan.sh: lhasa l lists $listed members" >&2; exit 1; }
  scanned=$("$scan_time" "${flags[@]}" "$archive" 2>/dev/null | grep -c ' No\.' || true)
  [ "$scanned" -eq "$members" ] || { echo "scan.sh: the scan lists $scanned members" >&2; exit 1; }

  echo "in-process scan, no listing: $("$scan_time" "${flags[@]}" -q "$archive" 2>&1)"
  echo "in-process scan, /V listing: $("$scan_time" "${flags[@]}" "$archive" 2>&1 >/dev/null)"
  local quiet_ms scan_ms lhasa_ms program_ms program_lines
  quiet_ms=$(python3 "$bench/best_time.py" "$runs" "$scan_time" "${flags[@]}" -q "$archive")
  scan_ms=$(python3 "$bench/best_time.py" "$runs" "$scan_time" "${flags[@]}" "$archive")
  lhasa_ms=$(python3 "$bench/best_time.py" "$runs" lhasa l "$archive")
  echo "lhasa l:                      $lhasa_ms ms"
  echo "scan, no listing (process):   $quiet_ms ms   ratio $(ratio "$lhasa_ms" "$quiet_ms")"
  echo "scan, /V listing (process):   $scan_ms ms   ratio $(ratio "$lhasa_ms" "$scan_ms")"

  # The whole program in batch mode with /V: nothing is copied, the batch
  # script is written in a scratch folder.
  cp "$archive" "$tmp/work/BIG.LZH"
  (
    cd "$tmp/work"
    program_lines=$("$tmp/bin/hakowake" BIG.LZH /B /V "${options[@]}" 2>/dev/null | grep -c ' No\.' || true)
    local line="hakowake BIG.LZH /B /V ${options[*]}"
    if [ "$program_lines" -eq "$members" ]; then
      program_ms=$(python3 "$bench/best_time.py" "$runs" "$tmp/bin/hakowake" BIG.LZH /B /V "${options[@]}")
      echo "$line: $program_ms ms   ratio $(ratio "$lhasa_ms" "$program_ms")"
    else
      echo "$line: not timed (the program listed $program_lines members)"
    fi
  )
}

python3 "$bench/make_lzh.py" "$tmp/BIG.LZH" "$members"
measure "levels 0 and 1" "$tmp/BIG.LZH" "$members"
python3 "$bench/make_lzh.py" --level 2 "$tmp/BIG2.LZH" "$level2_members"
measure "level 2, --all-levels" "$tmp/BIG2.LZH" "$level2_members" -a
