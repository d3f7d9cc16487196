#!/usr/bin/env bash
# --watch over a tree of 100,000 small files in 1,000 folders (BENCH_FOLDERS x
# BENCH_PER_FOLDER) under --recursive: the resident set at idle and at its
# largest, and the processor time while idle, read from /proc, in two forms:
#   - "unmatched": the pattern (*.NEW) matches none of the files, so the pass
#     sorts nothing and the watch holds only its 1,001 folders;
#   - "sorted": the pattern (*.*) matches every file and each already has its
#     destination (/SI), so the pass goes through all of them and the watch
#     remembers 100,000 versions taken.
# Then one file arrives and the time from its last write to its destination is
# read (--settle=0.5, so about half a second of it is the settle time).
# Usage: bench/cases/watch.sh [path of the built hakowake]   (default build/hakowake)
# BENCH_IDLE seconds of idle time measured (default 10).
set -euo pipefail

hakowake=$(realpath "${1:-build/hakowake}")
folders=${BENCH_FOLDERS:-1000}
per_folder=${BENCH_PER_FOLDER:-100}
idle=${BENCH_IDLE:-10}
[ -x "$hakowake" ] || { echo "watch.sh: no program at $hakowake" >&2; exit 2; }

root=$(mktemp -d /tmp/hakowake-bench-XXXXXX)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$root"' EXIT
mkdir -p "$root/bin" "$root/work/in"
cd "$root/work"
cp "$hakowake" "$root/bin/hakowake"
printf 'head_path = out\nother_path = out/ETC\nA:.DAT = DAT\n' >"$root/bin/hakowake.CFG"

python3 - "$folders" "$per_folder" <<'PY'
import os, sys
folders, per = int(sys.argv[1]), int(sys.argv[2])
os.makedirs("out/DAT")
for d in range(folders):
    folder = "in/dir%04d" % d
    os.mkdir(folder)
    for i in range(per):
        name = "file%06d.DAT" % (d * per + i)
        for at in (folder, "out/DAT"):
            with open(os.path.join(at, name), "wb") as f:
                f.write(b"x" * ((d * per + i) % 512 + 1))
PY

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
hwm_kb() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
now_ms() { date +%s%3N; }

measure() {
    local form=$1 pattern=$2
    rm -f HAKOWAKE.ERR
    "$root/bin/hakowake" "in/$pattern" --recursive --watch --settle=0.5 /SI \
        >"$root/$form.out" 2>&1 &
    pid=$!
    # The pass is over once the program waits with nothing to do: its
    # processor time stops moving.
    local last=-1 t
    while t=$(cpu_ticks "$pid") && [ "$t" != "$last" ]; do
        last=$t
        sleep 1
    done
    local before after
    before=$(cpu_ticks "$pid")
    sleep "$idle"
    after=$(cpu_ticks "$pid")
    local arrive=in/dir0500/arrived.DAT
    [ "$pattern" = '*.*' ] || arrive=in/dir0500/arrived.NEW
    local start
    start=$(now_ms)
    printf 'new' >"$arrive"
    while [ ! -e "out/DAT/$(basename "$arrive")" ] && [ ! -e "out/ETC/$(basename "$arrive")" ]; do
        sleep 0.01
    done
    local took=$(($(now_ms) - start))
    printf '%-10s resident set %6d KiB at idle, %6d KiB at most; processor time over %ds idle: %s s; an arrival sorted after %d ms\n' \
        "$form" "$(rss_kb "$pid")" "$(hwm_kb "$pid")" "$idle" \
        "$(awk -v d=$((after - before)) -v t="$ticks" 'BEGIN { printf "%.2f", d / t }')" "$took"
    kill -TERM "$pid"
    wait "$pid" || { echo "watch.sh: $form ended with status $?" >&2; exit 1; }
    pid=
    rm -f "out/DAT/$(basename "$arrive")" "out/ETC/$(basename "$arrive")" "$arrive"
}

echo "$((folders * per_folder)) files in $folders folders, --recursive --watch"
measure unmatched '*.NEW'
measure sorted '*.*'
