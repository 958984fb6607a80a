#!/usr/bin/env python3
"""Compile time of a test file that includes the runner's front door, against
one that includes GoogleTest and one that includes Google Benchmark.

Usage: compile_time.py [--rounds N] [--cxx COMPILER] [--check]

Writes three small files, each what a package's author would typically write
with that library: our runner's (runner/handles.h, a table test with child
tests, a check, a message and a log), GoogleTest's (<gtest/gtest.h>, a TEST
with a few EXPECT_EQs) and Google Benchmark's (<benchmark/benchmark.h>, one
registered benchmark). Each is compiled as `COMPILER -std=c++20 -O0 -c`, once
to warm the file cache and then N times (default 5), the three in turn so that
a change in the machine's load falls on all of them alike.

Prints the best and median seconds of each and the ratios of ours to the other
two, and whether the goal holds: ours at most a third of GoogleTest's and below
Google Benchmark's. The goal is judged on the best times, since on a shared
machine other work only ever adds time. Exit status 0 whatever the verdict,
unless --check asks for 1 when the goal is missed; 2 when a file does not
compile (a missing header: scripts/install-deps.sh installs libgtest-dev and
libbenchmark-dev).
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

OURS = r"""#include "runner/handles.h"

namespace pkg {

int Add(int a, int b) { return a + b; }

void TestAdd(runner::TestHandle& t) {
  struct Case {
    const char* name;
    int a, b, want;
  };
  const Case cases[] = {{"small", 1, 2, 3}, {"negative", -1, -2, -3}, {"zero", 0, 0, 0}};
  for (const Case& c : cases) {
    t.RunChild(c.name, [&](runner::TestHandle& t) { t.ExpectEqual(Add(c.a, c.b), c.want); });
  }
  if (Add(2, 2) != 4) t.Failf("Add(2, 2) = %d, want 4", Add(2, 2));
  t.Logf("checked %d cases", 3);
}

}  // namespace pkg
"""

GTEST = r"""#include <gtest/gtest.h>

namespace pkg {

int Add(int a, int b) { return a + b; }

TEST(AddTest, Cases) {
  EXPECT_EQ(Add(1, 2), 3);
  EXPECT_EQ(Add(-1, -2), -3);
  EXPECT_EQ(Add(0, 0), 0) << "zero";
}

}  // namespace pkg
"""

GBENCH = r"""#include <benchmark/benchmark.h>

namespace pkg {

int Add(int a, int b) { return a + b; }

void BM_Add(benchmark::State& state) {
  int a = 1;
  for (auto _ : state) {
    a = Add(a, 2);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_Add);

}  // namespace pkg
"""

FILES = [
    ("ours (runner/handles.h)", "ours.cc", OURS),
    ("GoogleTest (<gtest/gtest.h>)", "gtest.cc", GTEST),
    ("Google Benchmark (<benchmark/benchmark.h>)", "gbench.cc", GBENCH),
]


def compile_once(cxx, source, directory):
    """Compiles source once; returns the wall time in seconds."""
    command = [
        cxx,
        "-std=c++20",
        "-O0",
        "-I",
        os.path.join(REPO, "runner", "include"),
        "-c",
        source,
        "-o",
        os.path.join(directory, "out.o"),
    ]
    began = time.perf_counter()
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    elapsed = time.perf_counter() - began
    if done.returncode != 0:
        sys.stderr.write(f"{' '.join(command)} failed:\n{done.stderr}")
        sys.exit(2)
    return elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=5, help="compiles of each file (default 5)")
    parser.add_argument("--cxx", default="g++", help="the compiler (default g++)")
    parser.add_argument("--check", action="store_true", help="exit 1 when the goal is missed")
    args = parser.parse_args()
    if args.rounds < 1:
        parser.error("--rounds must be at least 1")

    with tempfile.TemporaryDirectory() as directory:
        sources = []
        for _, name, text in FILES:
            path = os.path.join(directory, name)
            with open(path, "w") as f:
                f.write(text)
            sources.append(path)
        for source in sources:  # warm-up: headers into the file cache
            compile_once(args.cxx, source, directory)
        times = [[] for _ in sources]
        for round_ in range(args.rounds):
            print(f"round {round_ + 1}/{args.rounds}", file=sys.stderr)
            for i, source in enumerate(sources):
                times[i].append(compile_once(args.cxx, source, directory))

    best = [min(t) for t in times]
    median = [statistics.median(t) for t in times]
    print(f"{args.cxx} -std=c++20 -O0 -c, {args.rounds} compiles each")
    print(f"{'file':<44} {'best s':>8} {'median s':>9}")
    for (label, _, _), b, m in zip(FILES, best, median):
        print(f"{label:<44} {b:8.3f} {m:9.3f}")
    print()
    print(f"{'ratio':<44} {'best':>8} {'median':>9}")
    ratios = []
    for i, goal in ((1, "at most 0.333"), (2, "below 1")):
        name = f"ours / {FILES[i][0].split(' (')[0]}"
        by_best = best[0] / best[i]
        print(f"{name:<44} {by_best:8.3f} {median[0] / median[i]:9.3f}   goal {goal}")
        ratios.append(by_best)
    holds = ratios[0] <= 1 / 3 and ratios[1] < 1
    print(f"goal (on best times): {'holds' if holds else 'MISSED'}")
    return 1 if args.check and not holds else 0


if __name__ == "__main__":
    sys.exit(main())
