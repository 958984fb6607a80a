#!/usr/bin/env python3
"""Start-up time, page faults, instructions and peak memory of the test executable
against a bare C++ program.

Usage: startup_compare.py EXECUTABLE [ROUNDS]

Builds a bare C++ "hello world" with the system compiler (linked the default,
dynamic way), then starts it and each mode of EXECUTABLE in turn, ROUNDS times
(default 200), alternating so that a change in the machine's load falls on all
of them alike. Prints, for each, the median wall time and its ratio to the bare
program; the median count of page faults (minor and major, as the kernel counts
them for a child that has ended); the instructions of one start in user space
(from `perf stat` where the machine counts them, else from valgrind's callgrind,
else left out); and the peak resident memory (the largest of all rounds). The
faults and instructions say where a change in time comes from.
"""

import os
import re
import shutil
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
    """Starts argv once; returns its wall time in seconds and its page faults,
    from the child's own resource usage (the child is started by vfork, so
    none of this process's own faults are counted; its peak memory, though,
    starts from this process's size, so peak_kib measures that)."""
    with open(os.devnull, "wb") as null:
        began = time.perf_counter()
        child = subprocess.Popen(argv, stdout=null, stderr=null)
        _, status, usage = os.wait4(child.pid, 0)
        elapsed = time.perf_counter() - began
    child.returncode = os.waitstatus_to_exitcode(status)  # reaped here, not by Popen
    if child.returncode != 0:
        sys.exit(f"{' '.join(argv)} ended with status {child.returncode}")
    return elapsed, usage.ru_minflt + usage.ru_majflt


def peak_kib(argv):
    """The peak resident memory of one start of argv, in KiB."""
    with tempfile.NamedTemporaryFile("r") as out:
        subprocess.run(
            ["/usr/bin/time", "-o", out.name, "-f", "%M"] + argv,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        return int(out.read().split()[-1])


def perf_counts_instructions():
    if shutil.which("perf") is None:
        return False
    probe = subprocess.run(
        ["perf", "stat", "-x,", "-e", "instructions:u", "true"],
        stdout=subprocess.DEVNULL,
        stderr=subprocess.PIPE,
        text=True,
    )
    return probe.returncode == 0 and re.match(r"\d+,", probe.stderr.strip()) is not None


def instructions(argv, counter):
    """Instructions of one start of argv in user space, or None."""
    if counter == "perf":
        run = subprocess.run(
            ["perf", "stat", "-x,", "-e", "instructions:u", "--"] + argv,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE,
            text=True,
        )
        found = re.search(r"^(\d+),", run.stderr, re.M)
    else:
        with tempfile.TemporaryDirectory() as directory:
            run = subprocess.run(
                ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + directory + "/out"]
                + argv,
                stdout=subprocess.DEVNULL,
                stderr=subprocess.PIPE,
                text=True,
            )
        found = re.search(r"Collected : (\d+)", run.stderr)
    return int(found.group(1)) if found else None


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip().splitlines()[3])
    executable = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) == 3 else 200
    counter = "perf" if perf_counts_instructions() else None
    if counter is None and shutil.which("valgrind") is not None:
        counter = "callgrind"
    with tempfile.TemporaryDirectory() as directory:
        bare = build_bare(directory)
        rows = [("bare C++ program", [bare])] + [
            (label, [executable] + args) for label, args in MODES
        ]
        times = {label: [] for label, _ in rows}
        faults = {label: [] for label, _ in rows}
        peaks = {label: 0 for label, _ in rows}
        for round in range(rounds):
            for label, argv in rows:
                elapsed, faulted = start_once(argv)
                times[label].append(elapsed)
                faults[label].append(faulted)
                if round < 5 and os.path.exists("/usr/bin/time"):
                    peaks[label] = max(peaks[label], peak_kib(argv))
        counts = {label: instructions(argv, counter) if counter else None for label, argv in rows}
    base = statistics.median(times["bare C++ program"])
    base_peak = peaks["bare C++ program"]
    print(f"{rounds} alternated rounds; medians; instructions in user space by {counter or 'nothing'}")
    print(
        f"{'':34} {'time':>9} {'ratio':>6} {'faults':>7} {'instructions':>13}"
        f" {'peak RSS':>10} {'over bare':>10}"
    )
    for label, _ in rows:
        median = statistics.median(times[label])
        count = f"{counts[label]:,}" if counts[label] is not None else "-"
        print(
            f"{label:34} {median * 1e3:7.2f}ms {median / base:6.2f}"
            f" {statistics.median(faults[label]):7.0f} {count:>13}"
            f" {peaks[label] / 1024:7.2f}MiB {(peaks[label] - base_peak) / 1024:+7.2f}MiB"
        )


if __name__ == "__main__":
    main()
