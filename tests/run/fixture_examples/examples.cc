// Examples that show what the runner makes of their output: matching it,
// failing on it, and keeping the report apart from it. The suite
// (examples_e2e_test.cc) runs them one selection at a time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <thread>

#if defined(_WIN32)
#include <io.h>
#define WRITE_OUT(text, size) _write(1, text, size)
#else
#include <unistd.h>
#define WRITE_OUT(text, size) write(1, text, size)
#endif

#include "runner/handles.h"

namespace fixture_examples {

void TestPasses(runner::TestHandle&) {}

void TestFails(runner::TestHandle& t) { t.Failf("fails on purpose"); }

// Trailing blanks on a line and a trailing blank line, which the comparison drops.
void ExampleExact() { std::printf("one \t\n  two\n\n"); }

void ExampleUnordered() { std::printf("c\nb\nc\na\n"); }

void ExampleMismatch() { std::printf("one\ntwo\n"); }

// The same lines as expected, one of them twice: not a match.
void ExampleUnorderedMismatch() { std::printf("b\na\nc\nc\n"); }

// Registered without expected output, so never run: running it would show.
void ExampleUnchecked() {
  std::fprintf(stderr, "ExampleUnchecked ran\n");
  std::abort();
}

// Each way of writing, each buffered differently; the capture takes them all,
// in order.
void ExampleMixedStreams() {
  std::printf("printf, ");
  std::cout << "cout\n";
  std::fflush(stdout);
  WRITE_OUT("raw\n", 4);
  std::printf("printf again\n");
  std::cout << "cout again" << std::flush;
}

void ExampleSilent() {}

// The report of the crash must reach standard output, not the capture.
void ExampleThrows() {
  std::printf("before the throw\n");
  throw std::runtime_error("example gave up");
}

void ExampleHangs() {
  std::printf("before the hang\n");
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace fixture_examples
