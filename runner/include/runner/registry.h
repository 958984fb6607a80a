// Registration entries, the lists the entry hands to the runner, and the
// package path that the entry records during static initialisation.
#pragma once

#include <cstdint>
#include <string_view>

#include "runner/handles.h"

namespace runner {

using TestRoutine = void (*)(TestHandle&);
using BenchmarkRoutine = void (*)(BenchmarkHandle&);

struct TestEntry {
  std::string_view name;
  TestRoutine routine;
};

struct BenchmarkEntry {
  std::string_view name;
  BenchmarkRoutine routine;
};

class FuzzHandle;  // runner/fuzz.h

// A fuzz target: its routine states seeds and the check (runner/fuzz.h).
struct FuzzTargetEntry {
  std::string_view name;
  void (*routine)(FuzzHandle&);
};

// How an example's standard output is held against its expected output.
enum class ExampleOutput : uint8_t {
  kExact,      // the same text
  kUnordered,  // the same lines, in any order
  kNone,       // no expected output: the example is built and listed, never run
};

// An example: a routine that prints to standard output, and what it must print.
// After the tests of each pass, every example that -test.run selects runs on
// its own, its standard output captured, and passes when that output matches
// `expected_output`. Both texts are compared after dropping blank lines at
// their start and end and the spaces, tabs and carriage returns that end each
// line; indentation counts. `{name, routine, expected_output}` compares
// exactly, so `{name, routine}` expects an example to print nothing; an
// example with nothing to check says so with ExampleOutput::kNone.
struct ExampleEntry {
  std::string_view name;
  void (*routine)();
  std::string_view expected_output = {};
  ExampleOutput output = ExampleOutput::kExact;
};

// Records the package path. Construct one at namespace scope: it runs during
// static initialisation, before the entry, and the storage it writes is
// constant-initialised, so the order of initialisation across files cannot matter.
// runner_add_test_executable makes the one record of an executable from its
// PACKAGE_PATH.
class PackagePathRecord {
 public:
  explicit PackagePathRecord(std::string_view path);
};

// The recorded path; empty when none was recorded.
std::string_view PackagePath();

// Records the folder of the package's stored fuzz inputs, one folder per
// target under it, as PackagePathRecord records the path;
// runner_add_test_executable makes it from FUZZ_INPUTS.
class FuzzInputsRecord {
 public:
  explicit FuzzInputsRecord(std::string_view folder);
};

// The recorded folder; empty when none was recorded (no stored inputs).
std::string_view FuzzInputsFolder();

}  // namespace runner
