/*
 * Holds the fixed data of the comparison: which routines run beside which peers and floors, and
 * which pairs of rows are divided into ratios. The two tables meet only through key strings, so a
 * key renamed in the routine table must be renamed in the ratio table as well. Each table is built
 * on the first call of its accessor and shared by reference afterwards. Beside the tables stand an
 * adapter that lets the add benchmark run as a plain pass loop, and the wording of a goal.
 */
#include "bench/rows.h"

#include <cstdio>

#include "bench/loops.h"
#include "ch11/add_test.h"
#include "runner/handles.h"

namespace bench {
namespace {

// Gives BenchmarkAdd the PassLoop shape: a fresh handle with N preset makes its loop run exactly n
// passes. This suits BenchmarkAdd because it reads nothing but N from the handle and leaves the
// timer alone.
void OursAddPasses(int64_t n) {
  runner::BenchmarkHandle b;
  b.N = n;
  ch11::BenchmarkAdd(b);
}

}  // namespace

std::string Goal::Text() const {
  char buf[48];
  // Must come before the test of low: a goal with both bounds zero would otherwise take that
  // branch and print "<= 0.00".
  if (IsContext()) return "(context)";
  // Zero means no bound, so AtMost(1.25), stored as {0, 1.25}, prints "<= 1.25". Two decimals are
  // shown, while Met compares the unrounded bounds.
  if (low == 0)
    std::snprintf(buf, sizeof buf, "<= %.2f", high);
  else if (high == 0)
    std::snprintf(buf, sizeof buf, ">= %.2f", low);
  else
    std::snprintf(buf, sizeof buf, "%.2f-%.2f", low, high);
  return buf;
}

const std::vector<RoutineRow>& Routines() {
  // Keys also go into the pattern "^key(/|$)" that selects a Google Benchmark run, so keep them
  // free of characters special to regular expressions. Rows without passes get no cycle count;
  // here only BenchmarkAdd and floor_add have one.
  static const std::vector<RoutineRow> routines = {
      {.key = "BenchmarkAdd",
       .function = ch11::BenchmarkAdd,
       .passes = OursAddPasses,
       .peers = {{"peer_add_keep_c", "peer: c = add(a, b); DoNotOptimize(c)", PeerAddDoNotOptimize},
                 {"peer_add_keep_all", "peer: a, b, c each through DoNotOptimize",
                  PeerAddOperandsOpaque},
                 {"peer_add_plain_loop", "peer: bare for loop, count in a register",
                  PeerAddPlainLoop}},
       .floors = {{.key = "floor_add",
                   .label = "floor: add's body inline, count in a register",
                   .function = FloorAdd,
                   .passes = FloorAddLoop}}},
      {.key = "BenchmarkStringSprintf",
       .function = ch11::BenchmarkStringSprintf,
       .peers = {{"peer_fmt_sprintf", "peer: str = fmt::sprintf(\"%s%d\", str, j)", PeerFmtSprintf},
                 {"peer_snprintf", "peer: snprintf into a new text of room",
                  PeerSnprintfIntoNewText}}},
      {.key = "BenchmarkStringAdd",
       .function = ch11::BenchmarkStringAdd,
       .peers = {{"peer_concat_to_string", "peer: str = str + std::to_string(j)",
                  PeerConcatToString}},
       // Measured once, in this group; the formatted printing's ratio uses it too.
       .floors = {{.key = "floor_fresh_text",
                   .label = "floor: new block + copy per step",
                   .function = FloorFreshText,
                   .bytes_copied = FreshTextBytesCopied,
                   .remark = "also Sprintf's floor"}}},
      {.key = "BenchmarkStringBuilder",
       .function = ch11::BenchmarkStringBuilder,
       .peers = {{"peer_builder_to_string", "peer: builder += std::to_string(j)",
                  PeerBuilderToString},
                 {"peer_builder_to_chars", "peer: std::to_chars, then append", PeerBuilderToChars},
                 {"peer_builder_format_to", "peer: fmt::format_to(back_inserter)",
                  PeerBuilderFormatTo},
                 {"peer_builder_format_int", "peer: fmt::format_int, then append",
                  PeerBuilderFormatInt}},
       .floors = {{"floor_growing_buffer", "floor: to_chars into a doubling buffer",
                   FloorGrowingBuffer}}},
  };
  return routines;
}

const std::vector<RatioRow>& Ratios() {
  // The two protocols time the same routine, so they should agree within noise.
  constexpr Goal kProtocolsAgree = Goal::Within(0.95, 1.05);
  // A denominator may come from another routine's group, as floor_fresh_text does for
  // BenchmarkStringSprintf. With kBestPeer, the numerator must be a routine that has peers.
  static const std::vector<RatioRow> ratios = {
      {"BenchmarkAdd: ours / Google Benchmark, ns/op", "BenchmarkAdd", "BenchmarkAdd/gb",
       kProtocolsAgree},
      {"BenchmarkStringSprintf: ours / Google Benchmark, ns/op", "BenchmarkStringSprintf",
       "BenchmarkStringSprintf/gb", kProtocolsAgree},
      {"BenchmarkStringAdd: ours / Google Benchmark, ns/op", "BenchmarkStringAdd",
       "BenchmarkStringAdd/gb", kProtocolsAgree},
      {"BenchmarkStringBuilder: ours / Google Benchmark, ns/op", "BenchmarkStringBuilder",
       "BenchmarkStringBuilder/gb", kProtocolsAgree},
      {"BenchmarkStringAdd / fresh-text floor", "BenchmarkStringAdd", "floor_fresh_text",
       Goal::AtMost(1.10)},
      {"BenchmarkStringSprintf / BenchmarkStringAdd", "BenchmarkStringSprintf",
       "BenchmarkStringAdd", Goal::AtMost(1.25)},
      {"BenchmarkStringSprintf / fresh-text floor", "BenchmarkStringSprintf", "floor_fresh_text",
       Goal::Context()},
      {"BenchmarkStringBuilder / best peer", "BenchmarkStringBuilder", kBestPeer,
       Goal::AtMost(1.05)},
      {"BenchmarkStringBuilder / growing-buffer floor", "BenchmarkStringBuilder",
       "floor_growing_buffer", Goal::AtMost(1.20)},
      {"BenchmarkAdd / best peer", "BenchmarkAdd", kBestPeer, Goal::AtMost(1.05)},
      {"BenchmarkAdd / inline-body floor", "BenchmarkAdd", "floor_add", Goal::Context()},
  };
  return ratios;
}

}  // namespace bench
