// What the end-to-end cases know of the package and the machine they run on,
// read from the sources and the system rather than written down, so that
// editing the package or moving machines cannot break the cases.
#pragma once

#include <sched.h>

#include <string>

#include "tests/support/harness.h"

namespace e2e {

// The line of the package's failure report in its test source.
inline int FailureReportLine() { return harness::LineOf(CH11_ADD_TEST_SOURCE, "t.Failf("); }

// The three decorated messages of a package whose add returns 0, in table order.
inline std::string ZeroAddMessages() {
  const std::string at = "    add_test.cc:" + std::to_string(FailureReportLine()) + ": ";
  return at + "expect: 2, actual: 0\n" + at + "expect: 24, actual: 0\n" + at +
         "expect: -1, actual: 0\n";
}

// The processors this process may use, as the executable reads them at start-up.
inline int StartupProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return CPU_COUNT(&set);
}

}  // namespace e2e
