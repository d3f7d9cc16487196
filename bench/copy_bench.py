#!/usr/bin/env python3
"""Copy speed and memory of hakowake against a peer doing the same work on the same data.

usage: copy_bench.py HAKOWAKE [CASE...]

Cases (all by default):
  big      one 256 MB file (BENCH_BIG_MB) against `cp -p` of it (goal at most 1.05 times)
  small    5,000 small files against one `cp -p` over all of them (goal at most 0.85 times)
  four     20,000 files sorted into four folders against `cp -p -r` of their folder
           (goal at most 0.88 times)
  hundred  100,000 files of one folder into one folder against `cp -p -r` of it (reported)
With workers that copy ahead (--jobs):
  big8     the 256 MB file with --jobs=8 against `cp -p` (goal at most 1.05 times)
  small4   the 5,000 small files into one folder with --jobs=4 against one `cp -p`
           (goal at most 0.60 times)
  four8    the 20,000 files into four folders with --jobs=8 against `cp -p -r` (goal at
           most 0.20 times on 8 or more processors, 0.45 on 4, 0.65 on 2)
  eight8   eight 64 MB files (BENCH_EIGHT_MB) with --jobs=8 against one `cp -p` of them
           (goal at most 0.15 times on 8 or more processors)
  hundred8 100,000 files into four folders with --jobs=8 against `cp -p -r` (reported,
           with the resident set)
For a destination on a file server (BENCH_DEST, see below; bench/server.sh):
  server   2,000 files (BENCH_SERVER_FILES) into four folders, serial and with --jobs=8,
           against `cp -p -r`, the three taking turns (reported)

Each case builds its data in a scratch folder (BENCH_DIR, default a new one under /tmp,
removed at the end), reads it once so the page cache is warm, checks once that hakowake's
copies have their sources' bytes and times, then times the two programs in turns,
BENCH_REPEAT (default 7) runs each, the destination removed and `sync` run before each run.
A case's figure is the median of the ratios of the runs that took turns (hakowake over the
peer); the median times are shown beside it, and the largest resident set of one more run
of each under /usr/bin/time. With
BENCH_STRACE=1, `strace -c -f` of one run of each program follows each case.

BENCH_DEST puts every destination (hakowake's head_path and the peer's copy) in that folder,
in a subfolder per case, instead of the case's scratch folder: a mounted file server, while
the sources stay local. BENCH_MTIME_GRAIN (nanoseconds, default 1) is the resolution of the
destination's time stamps: the check takes the source's time truncated to it (SFTP, of
sshfs, carries whole seconds). BENCH_SERVER_FILES (default 2000) is the number of files of
the server case.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

REPEAT = int(os.environ.get("BENCH_REPEAT", "7"))
BIG_MB = int(os.environ.get("BENCH_BIG_MB", "256"))
EIGHT_MB = int(os.environ.get("BENCH_EIGHT_MB", "64"))
DEST = os.environ.get("BENCH_DEST")
MTIME_GRAIN = int(os.environ.get("BENCH_MTIME_GRAIN", "1"))
RULES = "C:.DAT = DAT\r\nA:.DOC = DOC\r\nA:.TXT = TXT\r\nB:.C = SRC\r\nB:.H = INC\r\n"
STAMP = 1614834367.123456  # 2021-03-04, the sources' modification time


def small_size(i):
    # From 1 byte to 8 KB, as a folder of small files has them.
    return (i * 7919) % 8192 + 1


def make_files(folder, count, extensions):
    os.makedirs(folder)
    noise = os.urandom(8192 + 4096)
    names = []
    for i in range(count):
        name = "F%06d.%s" % (i, extensions[i % len(extensions)])
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            start = (i * 4099) % 4096
            f.write(noise[start : start + small_size(i)])
        os.utime(path, (STAMP, STAMP))
        names.append(name)
    return names


def warm(paths):
    for p in paths:
        with open(p, "rb") as f:
            while f.read(1 << 20):
                pass


def run(cmd, cwd):
    """Runs cmd once; returns its wall time in seconds."""
    start = time.perf_counter()
    done = subprocess.run(cmd, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    took = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("copy_bench: %s ended with status %d\n%s" % (cmd[0], done.returncode,
                                                                 done.stderr.decode()))
    return took


def resident_kb(cmd, cwd):
    """The largest resident set of one run of cmd, in KB, as /usr/bin/time tells it."""
    fresh(cwd)
    done = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, cwd=cwd,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return int(done.stderr.strip().splitlines()[-1])


def dest_of(work):
    """The folder a case's copies go to: its own, or its subfolder of BENCH_DEST."""
    return os.path.join(DEST, os.path.basename(work)) if DEST else work


def configure(root, work):
    """Writes the configuration beside the program, its head_path in the case's destination."""
    head = os.path.join(dest_of(work), "out") if DEST else "out"
    with open(os.path.join(root, "bin", "hakowake.CFG"), "w", newline="") as f:
        f.write("head_path = %s\r\nother_path = %s/ETC\r\n%s" % (head, head, RULES))


def fresh(work):
    for folder, d in ((dest_of(work), "out"), (dest_of(work), "peer"), (work, "HAKOWAKE.ERR")):
        p = os.path.join(folder, d)
        if os.path.isdir(p):
            shutil.rmtree(p)
        elif os.path.exists(p):
            os.remove(p)
    os.makedirs(os.path.join(dest_of(work), "peer"))
    subprocess.run(["sync"], check=True)


def check_copies(pairs):
    for src, dst in pairs:
        with open(src, "rb") as a, open(dst, "rb") as b:
            if a.read() != b.read():
                sys.exit("copy_bench: %s is not a copy of %s" % (dst, src))
        stamp = os.stat(src).st_mtime_ns
        if stamp - stamp % MTIME_GRAIN != os.stat(dst).st_mtime_ns:
            sys.exit("copy_bench: %s lacks the time of %s" % (dst, src))


def strace(cmd, work, label):
    fresh(work)
    with tempfile.NamedTemporaryFile(mode="r", prefix="strace-") as summary:
        subprocess.run(["strace", "-c", "-f", "-o", summary.name] + cmd, cwd=work,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        lines = summary.read().splitlines()
    print("  strace -c of %s:" % label)
    for line in lines[:14]:
        print("    " + line)


def measure(work, name, hako, peer, peer_name, goal, check):
    fresh(work)
    run(hako, work)
    check()
    ratios, hako_t, peer_t = [], [], []
    for _ in range(REPEAT):
        fresh(work)
        h = run(hako, work)
        fresh(work)
        p = run(peer, work)
        ratios.append(h / p)
        hako_t.append(h)
        peer_t.append(p)
    ratio = statistics.median(ratios)
    verdict = "reported" if goal is None else ("met" if ratio <= goal else "missed")
    print(
        "copy: %s: hakowake %.3f s, %s %.3f s: %.2fx (%s%s); max RSS hakowake %d KB, %s %d KB"
        % (name, statistics.median(hako_t), peer_name, statistics.median(peer_t), ratio,
           "goal <= %.2f, " % goal if goal is not None else "", verdict,
           resident_kb(hako, work), peer_name, resident_kb(peer, work)),
        flush=True,
    )
    if os.environ.get("BENCH_STRACE") == "1":
        strace(hako, work, "hakowake")
        strace(peer, work, peer_name)
    fresh(work)


def processors():
    return len(os.sched_getaffinity(0))


def jobs_goal():
    # The goal of the 20,000 files with eight workers, by the processors there are.
    n = processors()
    return 0.20 if n >= 8 else 0.45 if n >= 4 else 0.65


def case_big(root, bin_path, extra=(), tag="big"):
    work = os.path.join(root, tag)
    os.makedirs(os.path.join(work, "in"))
    src = os.path.join(work, "in", "BIG.DAT")
    with open(src, "wb") as f:
        for _ in range(BIG_MB):
            f.write(os.urandom(1 << 20))
    os.utime(src, (STAMP, STAMP))
    warm([src])
    measure(work, "%d MB file%s" % (BIG_MB, " " + " ".join(extra) if extra else ""),
            [bin_path, "in/BIG.DAT", *extra],
            ["cp", "-p", "in/BIG.DAT", os.path.join(dest_of(work), "peer", "BIG.DAT")], "cp -p",
            1.05,
            lambda: check_copies([(src, os.path.join(dest_of(work), "out/DAT/BIG.DAT"))]))


def case_eight(root, bin_path):
    """Eight large files with eight workers, against one `cp -p` of all eight."""
    work = os.path.join(root, "eight8")
    os.makedirs(os.path.join(work, "in"))
    names = ["BIG%d.DAT" % i for i in range(8)]
    chunk = os.urandom(1 << 20)
    for i, n in enumerate(names):
        with open(os.path.join(work, "in", n), "wb") as f:
            for k in range(EIGHT_MB):
                # Every megabyte differs, so that no file system can share them.
                f.write(bytes([i, k & 0xFF, k >> 8 & 0xFF]) + chunk[3:])
        os.utime(os.path.join(work, "in", n), (STAMP, STAMP))
    srcs = [os.path.join(work, "in", n) for n in names]
    warm(srcs)
    measure(work, "eight %d MB files --jobs=8" % EIGHT_MB, [bin_path, "in/*.DAT", "--jobs=8"],
            ["cp", "-p"] + ["in/" + n for n in names] + [os.path.join(dest_of(work), "peer/")],
            "one cp -p", 0.15 if processors() >= 8 else None,
            lambda: check_copies((s, os.path.join(dest_of(work), "out/DAT", os.path.basename(s)))
                                 for s in srcs))


def case_small(root, bin_path, extra=(), tag="small", goal=0.85):
    work = os.path.join(root, tag)
    names = make_files(os.path.join(work, "small"), 5000, ["DAT"])
    warm(os.path.join(work, "small", n) for n in names)
    measure(work, "5,000 small files%s" % (" " + " ".join(extra) if extra else ""),
            [bin_path, "small/*.DAT", *extra],
            ["cp", "-p"] + ["small/" + n for n in names] + [os.path.join(dest_of(work), "peer/")],
            "one cp -p", goal,
            lambda: check_copies((os.path.join(work, "small", n),
                                  os.path.join(dest_of(work), "out/DAT", n)) for n in names))


def case_server(root, bin_path, count=int(os.environ.get("BENCH_SERVER_FILES", "2000"))):
    """Serial, --jobs=8 and `cp -p -r` in turns, the three copying into BENCH_DEST."""
    work = os.path.join(root, "server")
    names = make_files(os.path.join(work, "in"), count, ["DOC", "TXT", "C", "H"])
    warm(os.path.join(work, "in", n) for n in names)
    folder = {"DOC": "DOC", "TXT": "TXT", "C": "SRC", "H": "INC"}
    out = os.path.join(dest_of(work), "out")
    runs = [("serial", [bin_path, "in/*.*"]), ("--jobs=8", [bin_path, "in/*.*", "--jobs=8"]),
            ("cp -p -r", ["cp", "-p", "-r", "in", os.path.join(dest_of(work), "peer", "in")])]
    for _, cmd in runs[:2]:
        fresh(work)
        run(cmd, work)
        check_copies((os.path.join(work, "in", n),
                      os.path.join(out, folder[n.rsplit(".", 1)[1]], n)) for n in names)
    times = {label: [] for label, _ in runs}
    for _ in range(REPEAT):
        for label, cmd in runs:
            fresh(work)
            times[label].append(run(cmd, work))
    med = {label: statistics.median(t) for label, t in times.items()}
    turns = lambda a, b: statistics.median(x / y for x, y in zip(times[a], times[b]))
    print("copy: %s files into four folders on %s, %d turns: hakowake serial %.3f s, "
          "--jobs=8 %.3f s, cp -p -r %.3f s; serial/cp %.2fx, jobs/cp %.2fx, jobs/serial %.2fx"
          % ("{:,}".format(count), DEST, REPEAT, med["serial"], med["--jobs=8"], med["cp -p -r"],
             turns("serial", "cp -p -r"), turns("--jobs=8", "cp -p -r"),
             turns("--jobs=8", "serial")), flush=True)
    fresh(work)


def case_folder(root, bin_path, tag, count, extensions, title, goal, extra=()):
    work = os.path.join(root, tag)
    names = make_files(os.path.join(work, "in"), count, extensions)
    warm(os.path.join(work, "in", n) for n in names)
    folder = {"DAT": "DAT", "DOC": "DOC", "TXT": "TXT", "C": "SRC", "H": "INC"}
    out = os.path.join(dest_of(work), "out")
    measure(work, title, [bin_path, "in/*.*", *extra],
            ["cp", "-p", "-r", "in", os.path.join(dest_of(work), "peer", "in")], "cp -p -r",
            goal,
            lambda: check_copies((os.path.join(work, "in", n),
                                  os.path.join(out, folder[n.rsplit(".", 1)[1]], n))
                                 for n in names))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    program = os.path.realpath(sys.argv[1])
    cases = sys.argv[2:] or [
        "big", "small", "four", "hundred", "big8", "eight8", "small4", "four8", "hundred8"]
    if DEST is None and "server" in cases:
        sys.exit("copy_bench: the server cases need BENCH_DEST, a folder on a file server")
    given = os.environ.get("BENCH_DIR")
    root = given or tempfile.mkdtemp(prefix="hakowake-bench-")
    try:
        os.makedirs(os.path.join(root, "bin"), exist_ok=True)
        bin_path = os.path.join(root, "bin", "hakowake")
        shutil.copy2(program, bin_path)
        with open("/proc/loadavg") as f:
            print("copy: load average before: %s; %d processors for this process"
                  % (" ".join(f.read().split()[:3]), processors()))
        for case in cases:
            configure(root, os.path.join(root, case))
            if case == "big":
                case_big(root, bin_path)
            elif case == "small":
                case_small(root, bin_path)
            elif case == "four":
                case_folder(root, bin_path, "four", 20000, ["DOC", "TXT", "C", "H"],
                            "20,000 files into four folders", 0.88)
            elif case == "hundred":
                case_folder(root, bin_path, "hundred", 100000, ["DAT"],
                            "100,000 files into one folder", None)
            elif case == "big8":
                case_big(root, bin_path, ["--jobs=8"], "big8")
            elif case == "eight8":
                case_eight(root, bin_path)
            elif case == "small4":
                case_small(root, bin_path, ["--jobs=4"], "small4", 0.60)
            elif case == "four8":
                case_folder(root, bin_path, "four8", 20000, ["DOC", "TXT", "C", "H"],
                            "20,000 files into four folders --jobs=8", jobs_goal(), ["--jobs=8"])
            elif case == "hundred8":
                case_folder(root, bin_path, "hundred8", 100000, ["DOC", "TXT", "C", "H"],
                            "100,000 files into four folders --jobs=8", None, ["--jobs=8"])
            elif case == "server":
                case_server(root, bin_path)
            else:
                sys.exit("copy_bench: no case %s" % case)
        with open("/proc/loadavg") as f:
            print("copy: load average after: %s" % " ".join(f.read().split()[:3]))
    finally:
        if not given:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
