#!/usr/bin/env bash
# --archives: a ZIP of 100,000 members routed in batch mode, against
# `bsdtar -tf` of the same file, which reads it with the same library and
# prints every name; best of several runs as whole processes. A ratio is the
# program's time over bsdtar's (the goal: at most 0.25). Then what a
# compressed tar costs: it must be decompressed to be walked, so the same
# members with 64 MB of data are timed as .tar and as .tar.gz, .tar.xz and
# .tar.zst.
# usage: archives.sh [path of the built hakowake, default build/hakowake]
set -euo pipefail
bench=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "${1:-build/hakowake}")
members=100000
runs=${BENCH_RUNS:-7}

command -v bsdtar >/dev/null || { echo "archives.sh: bsdtar not installed" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/bin" "$tmp/work"
cp "$bin" "$tmp/bin/hakowake"
printf 'other_path = ETC\r\nA:.DOC = DOC\r\nB:.C = SRC\r\n' >"$tmp/bin/hakowake.CFG"
ratio() { python3 -c "print('%.2f' % ($1 / $2))"; }

python3 "$bench/make_zip.py" "$tmp/work/BIG.ZIP" "$members"
echo "-- ZIP: $members members, $(stat -c %s "$tmp/work/BIG.ZIP") bytes"
cd "$tmp/work"
listed=$(bsdtar -tf BIG.ZIP | wc -l)
[ "$listed" -eq "$members" ] || { echo "archives.sh: bsdtar lists $listed members" >&2; exit 1; }
shown=$("$tmp/bin/hakowake" BIG.ZIP /B /V --archives 2>/dev/null | grep -c ' No\.' || true)
[ "$shown" -eq "$members" ] || { echo "archives.sh: the program lists $shown members" >&2; exit 1; }
bsdtar_ms=$(python3 "$bench/best_time.py" "$runs" bsdtar -tf BIG.ZIP)
quiet_ms=$(python3 "$bench/best_time.py" "$runs" "$tmp/bin/hakowake" BIG.ZIP /B --archives)
listing_ms=$(python3 "$bench/best_time.py" "$runs" "$tmp/bin/hakowake" BIG.ZIP /B /V --archives)
echo "bsdtar -tf:                        $bsdtar_ms ms"
echo "hakowake BIG.ZIP /B --archives:    $quiet_ms ms   ratio $(ratio "$quiet_ms" "$bsdtar_ms")"
echo "hakowake BIG.ZIP /B /V --archives: $listing_ms ms   ratio $(ratio "$listing_ms" "$bsdtar_ms")"

# Compressed tars: 10,000 members, 64 MB of data that compresses as text does.
mkdir -p "$tmp/stage"
python3 - "$tmp/stage" <<'PY'
import os, random, sys
random.seed(1)
words = [("%x" % random.getrandbits(32)) for _ in range(5000)]
for i in range(10000):
    d = os.path.join(sys.argv[1], "d%02d" % (i % 100))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%05d.TXT" % i), "w") as f:
        f.write(" ".join(random.choice(words) for _ in range(750)))
PY
(cd "$tmp/stage" && bsdtar -cf "$tmp/work/T.tar" . && bsdtar -czf "$tmp/work/T.tar.gz" . &&
  bsdtar -cJf "$tmp/work/T.tar.xz" . && bsdtar --zstd -cf "$tmp/work/T.tar.zst" .)
echo "-- tar: 10,000 members, $(du -sb "$tmp/stage" | cut -f1) bytes of data"
for t in T.tar T.tar.gz T.tar.xz T.tar.zst; do
  ms=$(python3 "$bench/best_time.py" "$runs" "$tmp/bin/hakowake" "$t" /B --archives)
  bs=$(python3 "$bench/best_time.py" "$runs" bsdtar -tf "$t")
  printf '%-10s %10s bytes   hakowake %8s ms   bsdtar -tf %8s ms\n' "$t" "$(stat -c %s "$t")" "$ms" "$bs"
done
