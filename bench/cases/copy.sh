#!/usr/bin/env bash
# Copy speed and memory of hakowake against peers doing the same work on the
# same data, their runs taking turns (bench/copy_bench.py says how):
#   - one 256 MB file against `cp -p` (goal at most 1.05 times);
#   - 5,000 small files against one `cp -p` over all of them (goal at most 0.80);
#   - 20,000 files into four folders against `cp -p -r` of their folder (goal
#     at most 0.80);
#   - 100,000 files into one folder against `cp -p -r` (reported, with the
#     resident set).
# Usage: bench/cases/copy.sh [path of the built hakowake] [case...]
# BENCH_REPEAT (default 7) runs of each; BENCH_DIR the folder to work in;
# BENCH_STRACE=1 adds `strace -c` of both programs to each case.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
hakowake=$(realpath "${1:-build/hakowake}")
[ -x "$hakowake" ] || { echo "copy.sh: no program at $hakowake" >&2; exit 2; }
shift || true
exec python3 "$here/copy_bench.py" "$hakowake" "$@"
