// Side-by-side measurement of the package's four benchmarks: through our
// runner's measurement protocol, through Google Benchmark, against the obvious
// C++ ways of doing the same work, and against the physical floors. One
// process, alternating rounds, one table of medians and spreads at the end.
// What is measured and compared is declared in bench/rows.cc.
//
//   bench_compare [--rounds=N] [--benchmark_...=...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench/figures.h"
#include "bench/report.h"
#include "bench/rounds.h"
#include "bench/rows.h"

namespace {

constexpr int kDefaultRounds = 5;

}  // namespace

int main(int argc, char** argv) {
  int rounds = kDefaultRounds;
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; i++) {
    std::string_view arg = argv[i];
    if (arg.starts_with("--rounds=")) {
      rounds = std::atoi(argv[i] + std::strlen("--rounds="));
      if (rounds < 1) {
        std::fprintf(stderr, "bench_compare: --rounds wants a positive count, not %s\n", argv[i]);
        return 2;
      }
    } else {
      rest.push_back(argv[i]);
    }
  }
  int rest_count = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_count, rest.data());
  if (benchmark::ReportUnrecognizedArguments(rest_count, rest.data())) return 2;

  // The tables are checked before anything is measured.
  std::string error;
  std::optional<bench::Layout> layout = bench::Layout::Build(bench::Routines(), error);
  std::optional<std::vector<bench::ResolvedRatio>> ratios;
  if (layout) ratios = bench::ResolveRatios(*layout, bench::Ratios(), error);
  if (!ratios) {
    std::fprintf(stderr, "bench_compare: %s\n", error.c_str());
    return 1;
  }

  bench::RegisterWithGoogleBenchmark(*layout);
  std::vector<bench::RoundRecord> records;
  for (int round = 0; round < rounds; round++) records.push_back(bench::RunRound(*layout, round));
  const bool reported =
      bench::PrintReport(*layout, *ratios, records, bench::GoogleBenchmarkOwnAllocations());
  benchmark::Shutdown();
  return reported ? 0 : 1;
}
