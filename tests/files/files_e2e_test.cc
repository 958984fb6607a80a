// The files a run writes on request, end to end: the real executable writes
// them, the profile tool and our JSON reader read them back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/files/json.h"
#include "tests/support/harness.h"

namespace {

namespace fs = std::filesystem;

const std::string kExe = CH11_TEST_EXE;
const std::string kHangFixture = HANG_FIXTURE;

using harness::MaskVarying;
using harness::Outcome;
using harness::ReadFile;
using harness::RunProgram;
using harness::TempDir;

// The tools run on this machine even when the executables under test run
// under a launcher.
Outcome RunTool(const std::string& program, const std::vector<std::string>& args) {
  harness::Launch launch;
  launch.native = true;
  return RunProgram(program, args, launch);
}

// google-pprof's listing: the lines after "Total:", one per function.
std::vector<std::string> Pprof(const std::string& exe, const std::vector<std::string>& options,
                               const std::string& file) {
  std::vector<std::string> args = {"--text"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(exe);
  args.push_back(file);
  Outcome tool = RunTool("google-pprof", args);
  EXPECT_EQ(tool.status, 0) << tool.err;
  EXPECT_NE(tool.out.find("Total:"), std::string::npos) << tool.out << tool.err;
  std::vector<std::string> lines;
  std::istringstream in(tool.out.substr(std::min(tool.out.find("Total:"), tool.out.size())));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

bool AnyContains(const std::vector<std::string>& lines, std::size_t first_n,
                 const std::string& text) {
  for (std::size_t i = 0; i < lines.size() && i < first_n; ++i) {
    if (lines[i].find(text) != std::string::npos) return true;
  }
  return false;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// The profile tool's cumulative listing ranks the function among the top
// callers: the first 20 lines, since every frame from the thread's start down
// to the routine ranks above it (a dozen in an unoptimised build, where none
// is inlined), and ties among those follow the sample counts. Under the
// thread sanitizer most samples land in its runtime, whose
// frames the unwinder cannot step out of, so there the file need only be read.
void ExpectCpuSamplesIn(const std::vector<std::string>& cumulative, const std::string& function) {
#ifdef __SANITIZE_THREAD__
  EXPECT_FALSE(cumulative.empty()) << function;
#else
  EXPECT_TRUE(AnyContains(cumulative, 20, function)) << Join(cumulative);
#endif
}

// Result lines of the report: name column and N, in order.
std::vector<std::pair<std::string, long long>> ResultLines(const std::string& out) {
  std::vector<std::pair<std::string, long long>> results;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("Benchmark") || line.find('\t') == std::string::npos) continue;
    std::istringstream fields(line);
    std::string name;
    long long n = 0;
    fields >> name >> n;
    results.emplace_back(name, n);
  }
  return results;
}

// The figure before "allocs/op" on each result line.
std::vector<std::string> AllocsPerOp(const std::string& out) {
  std::vector<std::string> figures;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::size_t at = line.find(" allocs/op");
    if (at == std::string::npos) continue;
    std::size_t start = line.find_last_of(" \t", at - 1);
    figures.push_back(line.substr(start + 1, at - start - 1));
  }
  return figures;
}

TEST(CpuProfile, StringAddProfileNamesTheBenchmarkAndLandsInTheOutputDirectory) {
  TempDir dir;
  Outcome run = RunProgram(kExe, {"-test.bench=StringAdd", "-test.benchtime=500ms",
                                  "-test.outputdir=" + dir.str(), "-test.cpuprofile=cpu.prof"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.out.ends_with("PASS\n"));

  const std::string bytes = ReadFile(dir / "cpu.prof");
  ASSERT_GT(bytes.size(), 8 * 8u);
  uintptr_t header[5];
  std::memcpy(header, bytes.data(), sizeof header);
  EXPECT_EQ(header[0], 0u);
  EXPECT_EQ(header[1], 3u);
  EXPECT_EQ(header[2], 0u);
  EXPECT_EQ(header[3], 10'000u) << "100 samples a second";
  EXPECT_EQ(header[4], 0u);

  ExpectCpuSamplesIn(Pprof(kExe, {"--cum"}, dir / "cpu.prof"), "ch11::BenchmarkStringAdd");
}

TEST(AllocationProfile, EveryAllocationAtRateOneWithoutChangingTheCounts) {
  TempDir dir;
  const std::vector<std::string> bench = {"-test.bench=String", "-test.benchtime=2x",
                                          "-test.benchmem"};
  Outcome plain = RunProgram(kExe, bench);
  ASSERT_EQ(plain.status, 0) << plain.err;

  // An existing file is replaced, not appended to.
  const std::string stale(100000, 'Q');
  std::ofstream(dir / "mem.prof") << stale;
  std::vector<std::string> args = bench;
  args.push_back("-test.memprofile=" + (dir / "mem.prof"));
  args.push_back("-test.memprofilerate=1");
  Outcome profiled = RunProgram(kExe, args);
  ASSERT_EQ(profiled.status, 0) << profiled.err;
  EXPECT_EQ(profiled.err, "");
  // Recording must not allocate where the benchmarks count.
  EXPECT_EQ(AllocsPerOp(profiled.out), AllocsPerOp(plain.out)) << plain.out << profiled.out;
  ASSERT_EQ(AllocsPerOp(plain.out).size(), 3u);

  const std::string text = ReadFile(dir / "mem.prof");
  EXPECT_TRUE(text.starts_with("heap profile: ")) << text.substr(0, 200);
  EXPECT_NE(text.find(" @ heap_v2/1\n"), std::string::npos);
  EXPECT_NE(text.find("\nMAPPED_LIBRARIES:\n"), std::string::npos);
  EXPECT_EQ(text.find(stale.substr(0, 64)), std::string::npos);

  const auto allocated = Pprof(kExe, {"--cum", "--alloc_space"}, dir / "mem.prof");
  for (const char* site : {"ch11::BenchmarkStringSprintf", "ch11::BenchmarkStringAdd",
                           "ch11::BenchmarkStringBuilder"}) {
    EXPECT_TRUE(AnyContains(allocated, allocated.size(), site)) << site << "\n" << Join(allocated);
  }
  // Every text the benchmarks built was freed again.
  const auto in_use = Pprof(kExe, {"--cum", "--inuse_space"}, dir / "mem.prof");
  EXPECT_FALSE(AnyContains(in_use, in_use.size(), "ch11::Benchmark")) << Join(in_use);
}

TEST(AllocationProfile, DefaultRateSamplesAndIsUnsampledByTheReader) {
  TempDir dir;
  Outcome run = RunProgram(kExe, {"-test.bench=StringAdd", "-test.benchtime=20x",
                                  "-test.memprofile=" + (dir / "mem.prof")});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string text = ReadFile(dir / "mem.prof");
  EXPECT_NE(text.find(" @ heap_v2/524288\n"), std::string::npos) << text.substr(0, 200);
  const auto lines = Pprof(kExe, {"--cum", "--alloc_space"}, dir / "mem.prof");
  EXPECT_TRUE(AnyContains(lines, lines.size(), "ch11::BenchmarkStringAdd")) << Join(lines);
}

TEST(ContentionProfiles, BlockingAndLockProfilesAreReadable) {
  TempDir dir;
  Outcome run = RunProgram(
      kExe, {"-test.count=3", "-test.blockprofile=" + (dir / "block.prof"),
             "-test.mutexprofile=" + (dir / "mutex.prof"), "-test.mutexprofilefraction=5"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");

  const std::string block = ReadFile(dir / "block.prof");
  EXPECT_TRUE(block.starts_with("--- contention:\ncycles/second=1000000000\nsampling period=1\n"))
      << block.substr(0, 200);
  // Waiting for each test's thread is a wait of the runner's.
  const auto lines = Pprof(kExe, {"--cum"}, dir / "block.prof");
  EXPECT_TRUE(AnyContains(lines, lines.size(), "runner::RunPass")) << Join(lines);

  const std::string mutex = ReadFile(dir / "mutex.prof");
  EXPECT_TRUE(mutex.starts_with("--- contention:\ncycles/second=1000000000\nsampling period=5\n"))
      << mutex.substr(0, 200);
}

TEST(TestLog, HeaderAndEndMarker) {
  TempDir dir;
  Outcome run = RunProgram(
      kExe, {"-test.outputdir=" + (dir / "elsewhere"), "-test.testlogfile=" + (dir / "log")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(dir / "log"), "test-action log v1\nend\n");
}

// The trace's complete events, per thread, checked to nest strictly; what each
// one sits in is kept for the checks below.
struct Slice {
  std::string name;
  std::string category;
  long long begin_ns = 0;
  long long end_ns = 0;
  long long n = -1;
  int parent = -1;
};

std::vector<Slice> ReadTrace(const std::string& path) {
  const json::Value doc = json::Parse(ReadFile(path));
  std::map<double, std::vector<Slice>> by_thread;
  bool process_named = false;
  bool main_named = false;
  for (const json::Value& e : doc["traceEvents"].array()) {
    const std::string& ph = e["ph"].string();
    if (ph == "M") {
      if (e["name"].string() == "process_name") process_named = true;
      if (e["name"].string() == "thread_name" && e["args"]["name"].string() == "main") {
        main_named = true;
      }
      continue;
    }
    EXPECT_EQ(ph, "X");
    Slice s;
    s.name = e["name"].string();
    s.category = e["cat"].string();
    s.begin_ns = std::llround(e["ts"].number() * 1000);
    s.end_ns = s.begin_ns + std::llround(e["dur"].number() * 1000);
    EXPECT_GE(s.begin_ns, 0);
    if (e.has("args")) s.n = static_cast<long long>(e["args"]["N"].number());
    by_thread[e["tid"].number()].push_back(s);
  }
  EXPECT_TRUE(process_named);
  EXPECT_TRUE(main_named);
  std::vector<Slice> all;
  for (auto& [tid, slices] : by_thread) {
    std::stable_sort(slices.begin(), slices.end(), [](const Slice& a, const Slice& b) {
      return a.begin_ns != b.begin_ns ? a.begin_ns < b.begin_ns : a.end_ns > b.end_ns;
    });
    std::vector<int> open;
    for (Slice& s : slices) {
      while (!open.empty() && all[open.back()].end_ns <= s.begin_ns) open.pop_back();
      if (!open.empty()) {
        EXPECT_LE(s.end_ns, all[open.back()].end_ns)
            << s.name << " overlaps " << all[open.back()].name << " without nesting in it";
        s.parent = open.back();
      }
      all.push_back(s);
      open.push_back(static_cast<int>(all.size()) - 1);
    }
  }
  return all;
}

TEST(Trace, EventsNestAndCarryTheReportedIterationCounts) {
  TempDir dir;
  Outcome run = RunProgram(kExe, {"-test.bench=.", "-test.benchtime=20ms", "-test.count=2",
                                  "-test.cpu=1,2", "-test.trace=" + (dir / "trace.json")});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<Slice> slices = ReadTrace(dir / "trace.json");

  int tests = 0;
  std::vector<std::pair<std::string, long long>> measurements;
  for (std::size_t i = 0; i < slices.size(); ++i) {
    const Slice& s = slices[i];
    if (s.category == "test") {
      EXPECT_EQ(s.name, "TestAdd");
      ++tests;
    } else if (s.category == "measurement") {
      measurements.emplace_back(s.name, s.n);
      ASSERT_GE(s.parent, 0) << s.name;
      EXPECT_EQ(slices[s.parent].category, "benchmark");
      EXPECT_TRUE(s.name.starts_with(slices[s.parent].name)) << s.name;
      // The last call of a measurement is the one the report shows. The first
      // measurement's first call comes before its name column, so when that
      // call alone reached the time, it stands just before the measurement.
      long long last_call_n = -1;
      for (const Slice& c : slices) {
        if (c.category != "call") continue;
        if (c.parent == static_cast<int>(i) || (c.parent == s.parent && c.end_ns <= s.begin_ns)) {
          last_call_n = c.n;
        }
      }
      EXPECT_EQ(last_call_n, s.n) << s.name;
    } else if (s.category == "call") {
      ASSERT_GE(s.parent, 0);
      EXPECT_TRUE(slices[s.parent].category == "measurement" ||
                  slices[s.parent].category == "benchmark");
      EXPECT_GE(s.n, 1);
    } else if (s.category == "gc") {
      ASSERT_GE(s.parent, 0);
      EXPECT_EQ(slices[s.parent].category, "call");
    }
  }
  EXPECT_EQ(tests, 4) << "two repetitions on each of two processor counts";
  EXPECT_EQ(measurements, ResultLines(run.out)) << run.out;
  EXPECT_EQ(measurements.size(), 16u);
}

// The process is named after the executable's file, whose name may hold any
// byte but a slash: the trace stays valid JSON, and each byte of the name that
// is not well-formed UTF-8 reads back as U+FFFD.
TEST(Trace, ProcessNamedByAnyFileName) {
  TempDir dir;
  const std::string name = "odd \"name\\\x01\xC3\xA9\xFF\xC0\xAF";
  fs::create_symlink(kExe, dir / name);
  Outcome run = RunProgram(dir / name, {"-test.trace=" + (dir / "trace.json")});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string text = ReadFile(dir / "trace.json");
  json::Value doc;
  ASSERT_NO_THROW(doc = json::Parse(text)) << text;
  std::vector<std::string> process_names;
  for (const json::Value& e : doc["traceEvents"].array()) {
    if (e["name"].string() == "process_name") process_names.push_back(e["args"]["name"].string());
  }
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  EXPECT_EQ(process_names, std::vector<std::string>{"odd \"name\\\x01\xC3\xA9" + r + r + r});
}

// Each failing row of the file options: what the user sees, the status, and
// which files the run went on to write.
struct FileErrorCase {
  const char* label;
  std::vector<std::string> args;  // "$D" stands for a fresh directory
  const char* out;
  const char* err;
  int status;
  std::vector<std::string> written;
  std::vector<std::string> not_written;
};

std::string Expand(std::string text, const std::string& dir) {
  for (std::size_t at; (at = text.find("$D")) != std::string::npos;) text.replace(at, 2, dir);
  return text;
}

void PrintTo(const FileErrorCase& c, std::ostream* os) { *os << c.label; }

class FileErrors : public testing::TestWithParam<FileErrorCase> {};

TEST_P(FileErrors, ComplaintStatusAndWhatIsLeft) {
  const FileErrorCase& c = GetParam();
  TempDir dir;
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(Expand(a, dir.str()));
  Outcome run = RunProgram(kExe, args);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, Expand(c.err, dir.str()));
  EXPECT_EQ(run.status, c.status);
  for (const std::string& f : c.written) EXPECT_TRUE(fs::exists(dir / f)) << f;
  for (const std::string& f : c.not_written) EXPECT_FALSE(fs::exists(dir / f)) << f;
}

const char kNoDir[] = "No such file or directory";
const char kFull[] = "No space left on device";

INSTANTIATE_TEST_SUITE_P(
    Rows, FileErrors,
    testing::Values(
        // At start-up: the run goes on without the file, and the rest of the
        // set-up (the coverage check, the test log) is skipped.
        FileErrorCase{"CpuProfileDirectoryMissing",
                      {"-test.cpuprofile=$D/none/cpu.prof", "-test.coverprofile=$D/c",
                       "-test.testlogfile=$D/log"},
                      "PASS\n",
                      "testing: open $D/none/cpu.prof: No such file or directory\n",
                      0,
                      {},
                      {"log"}},
        FileErrorCase{"TraceDirectoryMissing",
                      {"-test.cpuprofile=$D/cpu.prof", "-test.trace=$D/none/t.json",
                       "-test.testlogfile=$D/log"},
                      "PASS\n",
                      "testing: open $D/none/t.json: No such file or directory\n",
                      0,
                      {"cpu.prof"},
                      {"log"}},
        FileErrorCase{"TestLogDirectoryMissing",
                      {"-test.testlogfile=$D/none/log", "-test.memprofile=$D/mem.prof"},
                      "",
                      "testing: open $D/none/log: No such file or directory\n",
                      2,
                      {},
                      {"mem.prof"}},
        // At the end, after the summary line: status 2, later files not made.
        FileErrorCase{"TestLogCannotBeWritten",
                      {"-test.testlogfile=/dev/full", "-test.memprofile=$D/mem.prof"},
                      "PASS\n",
                      "testing: can't write /dev/full: No space left on device\n",
                      2,
                      {},
                      {"mem.prof"}},
        FileErrorCase{"MemProfileInMissingOutputDirectory",
                      {"-test.outputdir=$D/none", "-test.memprofile=mem.prof",
                       "-test.blockprofile=$D/block.prof"},
                      "PASS\n",
                      "testing: open $D/none/mem.prof: No such file or directory\n",
                      2,
                      {},
                      {"block.prof"}},
        FileErrorCase{
            "MemProfileNamedAsTyped",
            {"-test.outputdir=/dev", "-test.memprofile=full", "-test.mutexprofile=$D/mutex.prof"},
            "PASS\n",
            "testing: can't write full: No space left on device\n",
            2,
            {},
            {"mutex.prof"}},
        FileErrorCase{"BlockProfileCannotBeWritten",
                      {"-test.memprofile=$D/mem.prof", "-test.blockprofile=/dev/full",
                       "-test.mutexprofile=$D/mutex.prof"},
                      "PASS\n",
                      "testing: can't write /dev/full: No space left on device\n",
                      2,
                      {"mem.prof"},
                      {"mutex.prof"}},
        FileErrorCase{"MutexProfileCannotBeWritten",
                      {"-test.mutexprofile=/dev/full"},
                      "PASS\n",
                      "testing: can't write /dev/full: No space left on device\n",
                      2,
                      {},
                      {}},
        FileErrorCase{"MutexProfileDirectoryMissing",
                      {"-test.blockprofile=$D/block.prof", "-test.mutexprofile=$D/none/m"},
                      "PASS\n",
                      "testing: open $D/none/m: No such file or directory\n",
                      2,
                      {"block.prof"},
                      {}},
        // A CPU profile or trace that cannot be completed is a lost file too.
        FileErrorCase{"CpuProfileCannotBeWritten",
                      {"-test.cpuprofile=/dev/full", "-test.memprofile=$D/mem.prof"},
                      "PASS\n",
                      "testing: can't write /dev/full: No space left on device\n",
                      2,
                      {},
                      {"mem.prof"}},
        FileErrorCase{"TraceCannotBeWritten",
                      {"-test.trace=/dev/full"},
                      "PASS\n",
                      "testing: can't write /dev/full: No space left on device\n",
                      2,
                      {},
                      {}},
        // Below zero, the rate or fraction asks for no file at all.
        FileErrorCase{"NegativeRatesWriteNothing",
                      {"-test.blockprofile=$D/block.prof", "-test.blockprofilerate=-1",
                       "-test.mutexprofile=$D/mutex.prof", "-test.mutexprofilefraction=-1"},
                      "PASS\n",
                      "",
                      0,
                      {},
                      {"block.prof", "mutex.prof"}}),
    [](const testing::TestParamInfo<FileErrorCase>& info) { return info.param.label; });

// Every file of `run`, with the options that ask for them all into `dir`.
std::vector<std::string> AllFiles(const TempDir& dir) {
  return {"-test.cpuprofile=" + (dir / "cpu.prof"),
          "-test.memprofile=" + (dir / "mem.prof"),
          "-test.memprofilerate=4096",
          "-test.blockprofile=" + (dir / "block.prof"),
          "-test.mutexprofile=" + (dir / "mutex.prof"),
          "-test.trace=" + (dir / "trace.json"),
          "-test.testlogfile=" + (dir / "log")};
}

// The files of a run of the hang fixture that something other than its normal
// end ended while a test ran: complete, and readable by their tools. Only
// TestBusy's slice ends in the trace.
void ExpectCompleteReadableFiles(const TempDir& dir) {
  EXPECT_EQ(ReadFile(dir / "log"), "test-action log v1\nend\n");
  const std::vector<Slice> slices = ReadTrace(dir / "trace.json");
  ASSERT_EQ(slices.size(), 1u) << "the unfinished test's slice never ends";
  EXPECT_EQ(slices[0].name, "TestBusy");

  const auto cpu = Pprof(kHangFixture, {"--cum"}, dir / "cpu.prof");
  ExpectCpuSamplesIn(cpu, "hang::BusyAllocating");
  const auto mem = Pprof(kHangFixture, {"--cum", "--alloc_space"}, dir / "mem.prof");
  EXPECT_TRUE(AnyContains(mem, mem.size(), "hang::BusyAllocating")) << Join(mem);
  const auto block = Pprof(kHangFixture, {"--cum"}, dir / "block.prof");
  EXPECT_TRUE(AnyContains(block, block.size(), "runner::RunPass")) << Join(block);
  EXPECT_TRUE(ReadFile(dir / "mutex.prof").starts_with("--- contention:\n"));
}

TEST(TimeOut, LeavesCompleteReadableFilesAfterThePanic) {
  TempDir dir;
  std::vector<std::string> args = AllFiles(dir);
  args.push_back("-test.timeout=1500ms");
  Outcome run = RunProgram(kHangFixture, args);
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(run.err.starts_with("panic: test timed out after 1.5s\n")) << run.err;
  ExpectCompleteReadableFiles(dir);
}

TEST(Crash, LeavesCompleteReadableFilesAfterTheReport) {
  TempDir dir;
  std::vector<std::string> args = AllFiles(dir);
  args.push_back("-test.run=TestBusy|TestFault");
  Outcome run = RunProgram(kHangFixture, args);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(MaskVarying(run.out), "--- FAIL: TestFault (D.DDs)\n");
  // The report is whole, and the files add nothing to standard error.
  EXPECT_TRUE(
      run.err.starts_with("panic: runtime error: signal SIGSEGV: segmentation violation "
                          "(fault address 0x0)\n\nthread \"TestFault\" (aborted):\n"))
      << run.err;
  EXPECT_EQ(run.err.find("testing:"), std::string::npos) << run.err;
  ExpectCompleteReadableFiles(dir);
}

}  // namespace
