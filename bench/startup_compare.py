#!/usr/bin/env python3
"""Start-up time and peak memory of the test executable against a bare C++ program.

Usage: startup_compare.py EXECUTABLE [ROUNDS]

Builds a bare C++ "hello world" with the system compiler (linked the default,
dynamic way), then starts it and each mode of EXECUTABLE in turn, ROUNDS times
(default 200), alternating so that a change in the machine's load falls on all
of them alike. Prints the median wall time of each, its ratio to the bare
program, and the peak resident memory (the largest of all rounds, as the
kernel reports it for a child that has ended).
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

MODES = [
    ("default run", []),
    ("-h", ["-h"]),
    ("-test.list=.", ["-test.list=."]),
    ("-test.bench=. -test.benchtime=1x", ["-test.bench=.", "-test.benchtime=1x"]),
]


def build_bare(directory):
    source = os.path.join(directory, "hello.cc")
    binary = os.path.join(directory, "hello")
    with open(source, "w") as f:
        f.write('#include <cstdio>\nint main() { std::puts("hello"); }\n')
    subprocess.run(["g++", "-O2", source, "-o", binary], check=True)
    return binary


def start_once(argv):
    """Returns the wall time of one start of argv, in seconds."""
    began = time.perf_counter()
    status = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    elapsed = time.perf_counter() - began
    if status not in (0, 2):  # -h ends with 2 by design
        sys.exit(f"{' '.join(argv)} ended with status {status}")
    return elapsed


def peak_kib(argv):
    """The peak resident memory of one start of argv, in KiB."""
    with tempfile.NamedTemporaryFile("r") as out:
        subprocess.run(
            ["/usr/bin/time", "-o", out.name, "-f", "%M"] + argv,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        return int(out.read().split()[-1])


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip().splitlines()[2])
    executable = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) == 3 else 200
    with tempfile.TemporaryDirectory() as directory:
        bare = build_bare(directory)
        rows = [("bare C++ program", [bare])] + [
            (label, [executable] + args) for label, args in MODES
        ]
        times = {label: [] for label, _ in rows}
        peaks = {label: 0 for label, _ in rows}
        for round in range(rounds):
            for label, argv in rows:
                times[label].append(start_once(argv))
                if round < 5 and os.path.exists("/usr/bin/time"):
                    peaks[label] = max(peaks[label], peak_kib(argv))
    base = statistics.median(times["bare C++ program"])
    base_peak = peaks["bare C++ program"]
    print(f"{rounds} alternated rounds; medians")
    print(f"{'':36} {'time':>9} {'ratio':>6} {'peak RSS':>10} {'over bare':>10}")
    for label, _ in rows:
        median = statistics.median(times[label])
        print(
            f"{label:36} {median * 1e3:7.2f}ms {median / base:6.2f}"
            f" {peaks[label] / 1024:7.2f}MiB {(peaks[label] - base_peak) / 1024:+7.2f}MiB"
        )


if __name__ == "__main__":
    main()
