// One row of a table that starts a fixture with some arguments and compares
// its masked report and its status; standard error must stay empty.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace harness {

struct ReportCase {
  const char* label;
  std::vector<std::string> args;
  std::string out;  // masked
  int status;
};

// Names the row in GoogleTest's output.
inline void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.label; }

}  // namespace harness
