// roman's tests, benchmarks and fuzz target, defined in roman_test.cc and registered by the entry.
#pragma once

#include "runner/fuzz.h"
#include "runner/handles.h"

namespace roman {

void TestToRoman(runner::TestHandle& t);
void TestFromRoman(runner::TestHandle& t);
void TestRoundTrip(runner::TestHandle& t);
void TestNumeralFile(runner::TestHandle& t);
void TestOverline(runner::TestHandle& t);
void TestSleep(runner::TestHandle& t);

void BenchmarkRoundTrip(runner::BenchmarkHandle& b);
void BenchmarkFromRoman(runner::BenchmarkHandle& b);
void BenchmarkToRomanParallel(runner::BenchmarkHandle& b);

void FuzzRoundTrip(runner::FuzzHandle& f);

}  // namespace roman
