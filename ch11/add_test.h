// The package's test and benchmarks, defined in add_test.cc: what the entry
// registers, and what the side-by-side comparison and the package's own tests call.
#pragma once

#include "runner/handles.h"

namespace ch11 {

void TestAdd(runner::TestHandle& t);

void BenchmarkAdd(runner::BenchmarkHandle& bb);
void BenchmarkStringSprintf(runner::BenchmarkHandle& b);
void BenchmarkStringAdd(runner::BenchmarkHandle& b);
void BenchmarkStringBuilder(runner::BenchmarkHandle& b);

}  // namespace ch11
