#!/usr/bin/env python3
"""Runs a command several times, its output discarded, and prints the best wall time in ms.

usage: best_time.py RUNS COMMAND [ARG...]
"""
import subprocess
import sys
import time


def main():
    runs, cmd = int(sys.argv[1]), sys.argv[2:]
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        done = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        took = time.perf_counter() - start
        if done.returncode not in (0, 1):
            sys.exit("%s ended with status %d" % (cmd[0], done.returncode))
        best = took if best is None else min(best, took)
    print("%.1f" % (best * 1000))


if __name__ == "__main__":
    main()
