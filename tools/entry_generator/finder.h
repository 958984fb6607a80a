// Finds a package's routines in its sources by their names and parameters: the
// free functions defined at namespace scope as
//   void TestName(runner::TestHandle& t)
//   void BenchmarkName(runner::BenchmarkHandle& b)
//   void FuzzName(runner::FuzzHandle& f)
// where Name does not start with a lower-case letter (TestAdd, Test_x, Test2,
// but not Testify).
#pragma once

#include <span>
#include <string>
#include <vector>

namespace entry_generator {

enum class RoutineKind { kTest, kBenchmark, kFuzzTarget };

struct Routine {
  RoutineKind kind;
  std::vector<std::string> namespaces;  // outermost first; empty: the global namespace
  std::string name;
  bool c_linkage = false;  // defined within extern "C"
  std::string path;        // the source it stands in (FindAll sets it)
  int line = 0;
};

// What one source holds: its routines in source order, and why it could not be
// read as a whole or holds a routine that another file cannot call.
struct Problem {
  int line;
  std::string reason;
};
struct SourceScan {
  std::vector<Routine> routines;
  std::vector<Problem> problems;
};
SourceScan ScanSource(std::string_view text);

struct SourceText {
  std::string path;
  std::string text;
};
// The routines of all sources, file by file in the order given, and the problems
// as "path:line: reason", any of which makes the routines unfit for an entry. Two
// routines of one name are a problem too: the runner selects and reports by name.
struct Found {
  std::vector<Routine> routines;
  std::vector<std::string> problems;
};
Found FindAll(std::span<const SourceText> sources);

}  // namespace entry_generator
