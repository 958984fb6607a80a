// Side-by-side measurement of the package's four benchmarks: through our
// runner's measurement protocol, through Google Benchmark, against the obvious
// C++ ways of doing the same work, and against the physical floors. One
// process, alternating rounds, one table of medians at the end.
//
//   bench_compare [--rounds=N] [--benchmark_...=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/alloc_tally.h"
#include "bench/loops.h"
#include "ch11/add.h"
#include "runner/handles.h"
#include "runner/measure.h"
#include "runner/platform/cpu_info.h"

namespace ch11 {
void BenchmarkAdd(runner::BenchmarkHandle& bb);
void BenchmarkStringSprintf(runner::BenchmarkHandle& b);
void BenchmarkStringAdd(runner::BenchmarkHandle& b);
void BenchmarkStringBuilder(runner::BenchmarkHandle& b);
}  // namespace ch11

namespace bench {
namespace {

// Our runner's default target, so that what is compared is what a user of the
// executable sees; Google Benchmark gets the same minimum time. Peers and
// floors are context rather than the subject, and half a second keeps a round
// near twenty seconds.
constexpr double kRoutineSeconds = 1.0;
constexpr double kPeerSeconds = 0.5;
constexpr int kDefaultRounds = 5;
// Names the processor-time twin of a ratio.
constexpr const char* kCpuSuffix = " (processor time)";

struct Sample {
  double ns_per_op = 0;
  double bytes_per_op = 0;
  double allocs_per_op = 0;
  // The thread's processor time per op: unlike the clock, it does not grow
  // while other processes hold the processor, so on a busy machine it shows
  // whether two timings differ by method or by disturbance.
  double cpu_ns_per_op = 0;
};

// Every figure of every round, by row key.
std::map<std::string, std::vector<Sample>> samples;
// Per-round ratios, by name; paired within a round, so drift between rounds
// cancels out.
std::map<std::string, std::vector<double>> ratios;
// Rounds in which our counts and the independent count of the same call differed.
std::map<std::string, int> count_mismatches;
// The name of the ratio against each routine's best peer, once it is known.
std::map<std::string, std::string> best_peer_ratio;

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::vector<double> Column(const std::vector<Sample>& s, double Sample::*field) {
  std::vector<double> v;
  for (const Sample& x : s) v.push_back(x.*field);
  return v;
}

// ---- Google Benchmark side -------------------------------------------------

// Feeds Google Benchmark's memory pass from the independent tally. The pass
// makes allocations of its own (its thread bookkeeping) between Start and Stop;
// an empty benchmark measures them once, and they are taken off every figure.
class TallyMemoryManager final : public benchmark::MemoryManager {
 public:
  void Start() override { start_ = ThreadTally(); }
  void Stop(Result& result) override {
    Tally d = ThreadTally() - start_;
    last_ = d;
    d.allocations -= std::min(d.allocations, overhead_.allocations);
    d.bytes -= std::min(d.bytes, overhead_.bytes);
    result.num_allocs = static_cast<int64_t>(d.allocations);
    result.total_allocated_bytes = static_cast<int64_t>(d.bytes);
    result.max_bytes_used = 0;
  }
  void Stop(Result* result) override { Stop(*result); }

  // Takes the last pass's whole tally as the overhead of every later pass.
  void TakeLastAsOverhead() { overhead_ = last_; }
  Tally overhead() const { return overhead_; }

 private:
  Tally start_;
  Tally last_;
  Tally overhead_;
};

TallyMemoryManager memory_manager;

void EmptyLoop(benchmark::State& state) {
  for (auto _ : state) {
  }
}

// Keeps the last iteration run that a call of RunSpecifiedBenchmarks reports.
class LastRun final : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration) continue;
      found_ = true;
      failed_ = r.error_occurred;
      sample_.ns_per_op = r.GetAdjustedRealTime();
      sample_.cpu_ns_per_op = r.GetAdjustedCPUTime();
      sample_.allocs_per_op = r.allocs_per_iter;
      sample_.bytes_per_op = 0;
      if (r.memory_result != nullptr && r.memory_result->num_allocs > 0) {
        // The memory pass ran num_allocs / allocs_per_iter iterations.
        double iterations = static_cast<double>(r.memory_result->num_allocs) / r.allocs_per_iter;
        sample_.bytes_per_op = static_cast<double>(r.memory_result->total_allocated_bytes) / iterations;
      }
    }
  }
  void Reset() { found_ = failed_ = false; }
  bool found() const { return found_ && !failed_; }
  const Sample& sample() const { return sample_; }

 private:
  bool found_ = false;
  bool failed_ = false;
  Sample sample_;
};

LastRun reporter;

Sample RunGoogleBenchmark(const std::string& name) {
  reporter.Reset();
  benchmark::RunSpecifiedBenchmarks(&reporter, "^" + name + "(/|$)");
  if (!reporter.found()) {
    std::fprintf(stderr, "bench_compare: Google Benchmark gave no result for %s\n", name.c_str());
    std::exit(1);
  }
  return reporter.sample();
}

// Our routine under Google Benchmark's timer: each batch is one call of the
// routine with N set to the batch's iteration count, as our runner calls it.
void RegisterRoutine(const std::string& name, runner::BenchmarkRoutine routine) {
  // One handle for all of its calls, its first reset made here: the reset
  // allocates the first time, and that is not the routine's allocation.
  auto handle = std::make_shared<runner::BenchmarkHandle>();
  handle->ResetTimer();
  benchmark::RegisterBenchmark(name.c_str(),
                               [routine, handle](benchmark::State& state) {
                                 runner::BenchmarkHandle& b = *handle;
                                 while (state.KeepRunningBatch(state.max_iterations)) {
                                   b.N = state.max_iterations;
                                   routine(b);
                                 }
                               })
      ->UseRealTime()
      ->MinTime(kRoutineSeconds);
}

void RegisterLoop(const char* name, void (*fn)(benchmark::State&)) {
  benchmark::RegisterBenchmark(name, fn)->UseRealTime()->MinTime(kPeerSeconds);
}

// ---- Our runner's side -----------------------------------------------------

runner::BenchmarkRoutine counted_routine = nullptr;
Tally counted_call;
int64_t counted_cpu_ns = 0;

int64_t ThreadCpuNanos() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Runs the routine and tallies, independently of the runner's counters, what
// the whole call asks of the allocator. The measurement's result is its final
// call's, and so is the tally left here.
void CountedCall(runner::BenchmarkHandle& b) {
  Tally before = ThreadTally();
  int64_t cpu_before = ThreadCpuNanos();
  counted_routine(b);
  counted_cpu_ns = ThreadCpuNanos() - cpu_before;
  counted_call = ThreadTally() - before;
}

struct OursResult {
  Sample sample;
  bool counts_equal = false;
  Sample independent;
};

OursResult RunOurs(runner::BenchmarkRoutine routine) {
  counted_routine = routine;
  runner::BenchmarkHandle b;
  runner::BenchTarget target;
  target.duration_ns = static_cast<int64_t>(kRoutineSeconds * 1e9);
  runner::MeasurementResult r = runner::Measurement::Run(CountedCall, b, target);
  OursResult out;
  double n = static_cast<double>(r.n);
  // Per-op memory figures as the runner's report forms them: whole numbers.
  out.sample = {static_cast<double>(r.elapsed_ns) / n,
                static_cast<double>(r.allocated_bytes / static_cast<uint64_t>(r.n)),
                static_cast<double>(r.allocations / static_cast<uint64_t>(r.n)),
                static_cast<double>(counted_cpu_ns) / n};
  out.independent = {0, static_cast<double>(counted_call.bytes / static_cast<uint64_t>(r.n)),
                     static_cast<double>(counted_call.allocations / static_cast<uint64_t>(r.n))};
  out.counts_equal =
      r.allocations == counted_call.allocations && r.allocated_bytes == counted_call.bytes;
  return out;
}

// ---- One round -------------------------------------------------------------

struct Routine {
  const char* name;
  runner::BenchmarkRoutine routine;
  std::vector<std::pair<std::string, std::string>> peers;  // key, label
  std::string floor_key;                                   // measured in this group, or empty
};

const std::vector<Routine>& Routines() {
  static const std::vector<Routine> routines = {
      {"BenchmarkAdd",
       ch11::BenchmarkAdd,
       {{"peer_add_keep_c", "peer: c = add(a, b); DoNotOptimize(c)"},
        {"peer_add_keep_all", "peer: a, b, c each through DoNotOptimize"},
        {"peer_add_plain_loop", "peer: bare for loop, count in a register"}},
       "floor_add"},
      {"BenchmarkStringSprintf",
       ch11::BenchmarkStringSprintf,
       {{"peer_fmt_sprintf", "peer: str = fmt::sprintf(\"%s%d\", str, j)"},
        {"peer_snprintf", "peer: snprintf into a new text of room"}},
       ""},
      {"BenchmarkStringAdd",
       ch11::BenchmarkStringAdd,
       {{"peer_concat_to_string", "peer: str = str + std::to_string(j)"}},
       "floor_fresh_text"},
      {"BenchmarkStringBuilder",
       ch11::BenchmarkStringBuilder,
       {{"peer_builder_to_string", "peer: builder += std::to_string(j)"},
        {"peer_builder_to_chars", "peer: std::to_chars, then append"},
        {"peer_builder_format_to", "peer: fmt::format_to(back_inserter)"},
        {"peer_builder_format_int", "peer: fmt::format_int, then append"}},
       "floor_growing_buffer"},
  };
  return routines;
}

void OursAddLoop(int64_t n) {
  runner::BenchmarkHandle b;
  b.N = n;
  ch11::BenchmarkAdd(b);
}

// Cycles per pass of our add loop and of the floor loop: from the cycle
// counter where it can be read, else from the measured time and the calibrated
// clock rate. Returns whether the counter was used.
bool AddCycles(double cycles_per_ns, double ours_ns, double floor_ns, double& ours_cycles,
               double& floor_cycles) {
  constexpr int64_t kPasses = 100'000'000;
  int64_t ours = CountedCycles(OursAddLoop, kPasses);
  int64_t floor = CountedCycles(FloorAddLoop, kPasses);
  if (ours > 0 && floor > 0) {
    ours_cycles = static_cast<double>(ours) / kPasses;
    floor_cycles = static_cast<double>(floor) / kPasses;
    return true;
  }
  ours_cycles = ours_ns * cycles_per_ns;
  floor_cycles = floor_ns * cycles_per_ns;
  return false;
}

bool used_cycle_counter = false;

// Each round's ns/op by key, for the ratios that need every round first.
std::vector<std::map<std::string, double>> round_ns;
std::vector<std::map<std::string, double>> round_cpu;

// The best peer is the one with the lowest median over all rounds, and each
// round's ratio is taken against that same peer. Taking each round's fastest
// peer instead would pick whichever happened to be least disturbed, and on a
// shared machine would bias the ratio against the routine.
std::string BestPeer(const Routine& r) {
  std::string best;
  double best_median = 0;
  for (const auto& [peer, label] : r.peers) {
    double m = Median(Column(samples[peer], &Sample::ns_per_op));
    if (best.empty() || m < best_median) {
      best = peer;
      best_median = m;
    }
  }
  return best;
}

void RatiosAgainstBestPeers() {
  for (const Routine& r : Routines()) {
    if (r.peers.size() < 2) continue;
    std::string peer = BestPeer(r);
    std::string name = std::string(r.name) + " / best peer (" + peer + ")";
    best_peer_ratio[r.name] = name;
    for (auto& ns : round_ns) ratios[name].push_back(ns[r.name] / ns[peer]);
    for (auto& cpu : round_cpu) ratios[name + kCpuSuffix].push_back(cpu[r.name] / cpu[peer]);
  }
}

void RunRound(int round) {
  const bool ours_first = round % 2 == 0;
  std::map<std::string, double> ns, cpu;  // this round's ns/op and processor ns/op by key
  for (const Routine& r : Routines()) {
    std::fprintf(stderr, "round %d: %s\n", round + 1, r.name);
    OursResult ours;
    Sample gb;
    for (int k = 0; k < 2; k++) {
      if ((k == 0) == ours_first) {
        ours = RunOurs(r.routine);
      } else {
        gb = RunGoogleBenchmark(std::string("gb_") + r.name);
      }
    }
    std::string key = r.name;
    samples[key + "/ours"].push_back(ours.sample);
    samples[key + "/gb"].push_back(gb);
    samples[key + "/count"].push_back(ours.independent);
    if (!ours.counts_equal) count_mismatches[key]++;
    else count_mismatches[key] += 0;
    ns[key] = ours.sample.ns_per_op;
    cpu[key] = ours.sample.cpu_ns_per_op;
    ratios[key + ": ours / Google Benchmark, ns/op"].push_back(ours.sample.ns_per_op / gb.ns_per_op);
    ratios[key + ": ours / Google Benchmark, ns/op" + kCpuSuffix].push_back(
        ours.sample.cpu_ns_per_op / gb.cpu_ns_per_op);

    for (const auto& [peer, label] : r.peers) {
      Sample s = RunGoogleBenchmark(peer);
      samples[peer].push_back(s);
      ns[peer] = s.ns_per_op;
      cpu[peer] = s.cpu_ns_per_op;
    }
    if (!r.floor_key.empty()) {
      Sample s = RunGoogleBenchmark(r.floor_key);
      samples[r.floor_key].push_back(s);
      ns[r.floor_key] = s.ns_per_op;
      cpu[r.floor_key] = s.cpu_ns_per_op;
    }
  }
  round_ns.push_back(ns);
  round_cpu.push_back(cpu);

  auto ratio = [&](const std::string& name, const char* a, const char* b) {
    ratios[name].push_back(ns[a] / ns[b]);
    ratios[name + kCpuSuffix].push_back(cpu[a] / cpu[b]);
  };
  ratio("BenchmarkStringAdd / fresh-text floor", "BenchmarkStringAdd", "floor_fresh_text");
  ratio("BenchmarkStringSprintf / BenchmarkStringAdd", "BenchmarkStringSprintf", "BenchmarkStringAdd");
  ratio("BenchmarkStringSprintf / fresh-text floor", "BenchmarkStringSprintf", "floor_fresh_text");
  ratio("BenchmarkStringBuilder / growing-buffer floor", "BenchmarkStringBuilder",
        "floor_growing_buffer");
  ratio("BenchmarkAdd / inline-body floor", "BenchmarkAdd", "floor_add");

  double cycles_per_ns = CalibratedCyclesPerNs();
  double ours_cycles = 0, floor_cycles = 0;
  used_cycle_counter = AddCycles(cycles_per_ns, ns["BenchmarkAdd"], ns["floor_add"], ours_cycles,
                                 floor_cycles);
  ratios["cycles/ns"].push_back(cycles_per_ns);
  ratios["BenchmarkAdd cycles/op"].push_back(ours_cycles);
  ratios["floor_add cycles/op"].push_back(floor_cycles);
}

// ---- The table -------------------------------------------------------------

std::string Figure(double ns) {
  char buf[32];
  if (ns < 100) std::snprintf(buf, sizeof buf, "%.2f", ns);
  else std::snprintf(buf, sizeof buf, "%.0f", ns);
  return buf;
}

std::string Count(double v) {
  char buf[32];
  if (v == static_cast<double>(static_cast<int64_t>(v))) std::snprintf(buf, sizeof buf, "%.0f", v);
  else std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

void PrintRow(const std::string& label, const std::string& key, const std::string& note = "") {
  const std::vector<Sample>& s = samples[key];
  std::vector<double> ns = Column(s, &Sample::ns_per_op);
  std::string range = Figure(*std::min_element(ns.begin(), ns.end())) + "-" +
                      Figure(*std::max_element(ns.begin(), ns.end()));
  std::printf("%-46s %12s %23s %11s %10s  %s\n", label.c_str(), Figure(Median(ns)).c_str(),
              range.c_str(), Count(Median(Column(s, &Sample::bytes_per_op))).c_str(),
              Count(Median(Column(s, &Sample::allocs_per_op))).c_str(), note.c_str());
}

void PrintCountRow(const std::string& key, int rounds) {
  const std::vector<Sample>& s = samples[key + "/count"];
  int equal = rounds - count_mismatches[key];
  char note[64];
  std::snprintf(note, sizeof note, "equals ours in %d/%d rounds", equal, rounds);
  std::printf("%-46s %12s %23s %11s %10s  %s\n", "  independent count of ours' final call", "",
              "", Count(Median(Column(s, &Sample::bytes_per_op))).c_str(),
              Count(Median(Column(s, &Sample::allocs_per_op))).c_str(), note);
}

struct Goal {
  const char* ratio;
  double low, high;  // met when low <= median <= high; 0 = no bound
  const char* text;
};

void PrintRatio(const Goal& g) {
  std::vector<double>& v = ratios[g.ratio];
  double m = Median(v);
  char range[48];
  std::snprintf(range, sizeof range, "%.3f-%.3f", *std::min_element(v.begin(), v.end()),
                *std::max_element(v.begin(), v.end()));
  const char* verdict = "";
  if (g.low > 0 || g.high > 0) {
    bool met = (g.low == 0 || m >= g.low) && (g.high == 0 || m <= g.high);
    verdict = met ? "met" : "MISSED";
  }
  char cpu[48] = "";
  auto twin = ratios.find(std::string(g.ratio) + kCpuSuffix);
  if (twin != ratios.end()) std::snprintf(cpu, sizeof cpu, "  (processor time: %.3f)", Median(twin->second));
  std::printf("  %-62s %7.3f  %-13s  %-12s %s%s\n", g.ratio, m, range, g.text, verdict, cpu);
}

void PrintTable(int rounds) {
  std::string brand = runner::platform::CpuBrand();
  while (!brand.empty() && brand.back() == ' ') brand.pop_back();
  double ghz = Median(ratios["cycles/ns"]);
  std::printf("\nbench_compare: %d alternating rounds; %s, %u processors, ~%.2f GHz (%s)\n", rounds,
              brand.empty() ? "unknown processor" : brand.c_str(),
              std::thread::hardware_concurrency(), ghz,
              "calibrated chain of dependent adds");
  std::printf("figures are medians over the rounds; the range is the lowest and highest ns/op seen\n");
  bench::Tally gb_own = memory_manager.overhead();
  std::printf("Google Benchmark's memory pass allocates %llu block%s, %llu B of its own; taken off its figures\n\n",
              static_cast<unsigned long long>(gb_own.allocations), gb_own.allocations == 1 ? "" : "s",
              static_cast<unsigned long long>(gb_own.bytes));
  std::printf("%-46s %12s %23s %11s %10s  %s\n", "routine, loop or floor", "ns/op", "range", "B/op",
              "allocs/op", "note");

  char note[96];
  const double copied_mb = static_cast<double>(FreshTextBytesCopied()) / 1e6;
  for (const Routine& r : Routines()) {
    std::string key = r.name;
    std::printf("%s\n", r.name);
    std::string ours_note, floor_note;
    if (key == "BenchmarkAdd") {
      std::snprintf(note, sizeof note, "%.2f cycles/op (%s)", Median(ratios["BenchmarkAdd cycles/op"]),
                    used_cycle_counter ? "cycle counter" : "calibrated");
      ours_note = note;
      std::snprintf(note, sizeof note, "%.2f cycles/op", Median(ratios["floor_add cycles/op"]));
      floor_note = note;
    }
    PrintRow("  ours (our runner, 1s target)", key + "/ours", ours_note);
    PrintRow("  Google Benchmark (same routine, 1s min)", key + "/gb");
    PrintCountRow(key, rounds);
    for (const auto& [peer, label] : r.peers) PrintRow("  " + label, peer);
    if (r.floor_key == "floor_add") {
      PrintRow("  floor: add's body inline, count in a register", r.floor_key, floor_note);
    } else if (r.floor_key == "floor_fresh_text") {
      double ns = Median(Column(samples[r.floor_key], &Sample::ns_per_op));
      std::snprintf(note, sizeof note, "%.1f MB copied/op, %.1f GB/s; also Sprintf's floor", copied_mb,
                    copied_mb * 1e6 / ns);
      PrintRow("  floor: new block + copy per step", r.floor_key, note);
    } else if (r.floor_key == "floor_growing_buffer") {
      PrintRow("  floor: to_chars into a doubling buffer", r.floor_key);
    }
  }

  std::printf("\n  %-62s %7s  %-13s  %-12s %s\n", "ratio (median of per-round ratios)", "median",
              "range", "goal", "verdict");
  const std::string builder_vs_peer = best_peer_ratio["BenchmarkStringBuilder"];
  const std::string add_vs_peer = best_peer_ratio["BenchmarkAdd"];
  const Goal goals[] = {
      {"BenchmarkAdd: ours / Google Benchmark, ns/op", 0.95, 1.05, "0.95-1.05"},
      {"BenchmarkStringSprintf: ours / Google Benchmark, ns/op", 0.95, 1.05, "0.95-1.05"},
      {"BenchmarkStringAdd: ours / Google Benchmark, ns/op", 0.95, 1.05, "0.95-1.05"},
      {"BenchmarkStringBuilder: ours / Google Benchmark, ns/op", 0.95, 1.05, "0.95-1.05"},
      {"BenchmarkStringAdd / fresh-text floor", 0, 1.10, "<= 1.10"},
      {"BenchmarkStringSprintf / BenchmarkStringAdd", 0, 1.50, "<= 1.50"},
      {"BenchmarkStringSprintf / fresh-text floor", 0, 0, "(context)"},
      {builder_vs_peer.c_str(), 0, 1.05, "<= 1.05"},
      {"BenchmarkStringBuilder / growing-buffer floor", 0, 0, "(context)"},
      {add_vs_peer.c_str(), 0, 1.05, "<= 1.05"},
      {"BenchmarkAdd / inline-body floor", 0, 0, "(context)"},
  };
  for (const Goal& g : goals) PrintRatio(g);
  int mismatched = 0;
  for (const auto& [key, n] : count_mismatches) mismatched += n;
  std::printf("  %-62s %7s  %-13s  %-12s %s\n", "B/op, allocs/op: ours = independent count",
              mismatched == 0 ? "equal" : "DIFFER", "", "equal", mismatched == 0 ? "met" : "MISSED");
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  int rounds = bench::kDefaultRounds;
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

  benchmark::RegisterMemoryManager(&bench::memory_manager);
  benchmark::RegisterBenchmark("gb_memory_overhead", bench::EmptyLoop)->Iterations(16);
  bench::RunGoogleBenchmark("gb_memory_overhead");
  bench::memory_manager.TakeLastAsOverhead();
  for (const bench::Routine& r : bench::Routines()) {
    bench::RegisterRoutine(std::string("gb_") + r.name, r.routine);
  }
  bench::RegisterLoop("peer_add_keep_c", bench::PeerAddDoNotOptimize);
  bench::RegisterLoop("peer_add_keep_all", bench::PeerAddOperandsOpaque);
  bench::RegisterLoop("peer_add_plain_loop", bench::PeerAddPlainLoop);
  bench::RegisterLoop("peer_fmt_sprintf", bench::PeerFmtSprintf);
  bench::RegisterLoop("peer_snprintf", bench::PeerSnprintfIntoNewText);
  bench::RegisterLoop("peer_concat_to_string", bench::PeerConcatToString);
  bench::RegisterLoop("peer_builder_to_string", bench::PeerBuilderToString);
  bench::RegisterLoop("peer_builder_to_chars", bench::PeerBuilderToChars);
  bench::RegisterLoop("peer_builder_format_to", bench::PeerBuilderFormatTo);
  bench::RegisterLoop("peer_builder_format_int", bench::PeerBuilderFormatInt);
  bench::RegisterLoop("floor_add", bench::FloorAdd);
  bench::RegisterLoop("floor_fresh_text", bench::FloorFreshText);
  bench::RegisterLoop("floor_growing_buffer", bench::FloorGrowingBuffer);

  for (int round = 0; round < rounds; round++) bench::RunRound(round);
  bench::RatiosAgainstBestPeers();
  bench::PrintTable(rounds);
  benchmark::Shutdown();
  return 0;
}
