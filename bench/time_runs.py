#!/usr/bin/env python3
"""Runs a command several times after a warm-up and prints the median, least and most of its
wall time, CPU time (user + sys, from wait4) and peak resident memory, its output discarded.

Usage: bench/time_runs.py [-n RUNS] -- COMMAND [ARG ...]
"""
import argparse
import os
import statistics
import subprocess
import sys
import time


def run_once(command):
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    # ru_maxrss is in KiB on Linux.
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024, process.returncode


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("-n", type=int, default=10, help="counted runs")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command")
    run_once(command)
    runs = [run_once(command) for _ in range(args.n)]
    codes = sorted({r[3] for r in runs})
    print(f"{args.n} runs, exit {', '.join(map(str, codes))}")
    for name, index, unit, scale in (("wall", 0, "ms", 1000), ("cpu", 1, "ms", 1000),
                                     ("peak", 2, "MiB", 1)):
        values = [r[index] * scale for r in runs]
        print(f"  {name:5} median {statistics.median(values):9.1f} {unit}"
              f"   min {min(values):9.1f}   max {max(values):9.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
