#!/usr/bin/env bash
# --content: 2,000 files without extensions (PDF, PNG, JPEG, ZIP, plain text)
# routed in batch mode, against `file --extension` over the same files, in
# turn (the program, then file, then the program with --jobs=1, run after
# run); medians of the wall times of whole processes. A ratio is the
# program's time over file's (the goal: at most 0.80). The program looks at
# several files at once (a few threads); file and --jobs=1 look at one at a
# time.
# usage: content.sh [path of the built hakowake, default build/hakowake]
set -euo pipefail
bin=$(realpath "${1:-build/hakowake}")
runs=${BENCH_RUNS:-9}
files=2000

command -v file >/dev/null || { echo "content.sh: file not installed" >&2; exit 1; }
command -v zip >/dev/null || { echo "content.sh: zip not installed" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/bin" "$tmp/work"
cp "$bin" "$tmp/bin/hakowake"
printf 'other_path = ETC\r\nA:.PDF = PDF\r\nB:.PNG = PIC\r\nB:.JPG = PIC\r\nC:.ZIP = ZIP\r\nC:.TXT = TXT\r\n' \
  >"$tmp/bin/hakowake.CFG"
(cd "$tmp" && printf 'a line\n' >a.txt && zip -q a.zip a.txt)
python3 - "$tmp/work" "$tmp/a.zip" "$files" <<'PY'
import os, sys, random
out, zipfile, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
random.seed(7)
kinds = [
    b"%PDF-1.4\n1 0 obj\n<< >>\nendobj\ntrailer\n<< >>\n%%EOF\n",
    b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x02\0\0\0\x90\x91h6",
    b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xd9",
    open(zipfile, "rb").read(),
    b"Minutes of the meeting\nWe met and we talked.\n",
]
for i in range(n):
    body = kinds[i % len(kinds)] + bytes(random.getrandbits(8) for _ in range(2000))
    if i % len(kinds) in (3, 4):
        body = kinds[i % len(kinds)]
    with open(os.path.join(out, "download%05d" % i), "wb") as f:
        f.write(body)
PY
cd "$tmp/work"
# Both name the same types: every file goes to a rule's folder, none to ETC.
"$tmp/bin/hakowake" '*.*' --content /B >/dev/null
others=$(grep -c ' ETC/' HAKOBE.BAT || true)
[ "$others" -eq 0 ] || { echo "content.sh: $others files went to ETC" >&2; exit 1; }
python3 - "$runs" "$tmp/bin/hakowake" <<'PY'
import statistics, subprocess, sys, time
runs, prog = int(sys.argv[1]), sys.argv[2]
names = sorted(__import__("os").listdir("."))
names = [n for n in names if n.startswith("download")]
ours = [prog, "*.*", "--content", "/B"]
serial = ours + ["--jobs=1"]
theirs = ["file", "--extension", "--"] + names
a, b, c = [], [], []
for _ in range(runs):
    for cmd, times in ((ours, a), (theirs, b), (serial, c)):
        start = time.perf_counter()
        subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        times.append((time.perf_counter() - start) * 1000)
ma, mb, mc = statistics.median(a), statistics.median(b), statistics.median(c)
print("hakowake '*.*' --content /B: %.1f ms (median of %d)" % (ma, runs))
print("file --extension:            %.1f ms (median of %d)" % (mb, runs))
print("ratio %.2f" % (ma / mb))
print("with --jobs=1 (one look at a time): %.1f ms, ratio %.2f" % (mc, mc / mb))
PY
