// report_export end to end: reports made at test time by the real executable
// and the deliberately broken fixtures, turned into JUnit XML and benchmark
// JSON, and read back with libxml2 and a JSON parser; a pipe with --tee; and
// the errors of bad input and of files that cannot be written.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/harness.h"
#include "tests/support/package_facts.h"
#include "tests/support/sample_reports.h"
#include "tests/support/xml_nodes.h"

namespace {

using harness::Outcome;
using harness::RunProgram;

// gtest allows only letters, digits and underscores in the name of a parameterized test and wants
// names unique within a suite, so two labels must differ in more than their punctuation. The cast
// matters because isalnum is undefined for negative char values.
std::string TestName(std::string_view label) {
  std::string name;
  for (char c : label) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

// Replaces any earlier content. The stream is a temporary, so the file is flushed and closed when
// the statement ends, before a program is started to read it. Binary mode keeps the newlines as
// given.
void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// ---- Reading the XML back ----

struct JunitCase {
  std::string name, classname;
  // A passing case has no element that says so. The default therefore stands unless ReadJunit
  // meets one of the other three outcome elements.
  std::string kind = "pass";  // or failure, error, skipped
  // The message is the outcome element's attribute and the body its text. The output comes from
  // system-out, which is read separately and can accompany a pass.
  std::string message, body, output;
};

struct JunitSuite {
  // The time stays text so that its exact form, such as 0.300, can be compared.
  std::string name, time;
  std::vector<JunitCase> cases;
};

using xml_nodes::Content;
using xml_nodes::Is;

// An absent attribute becomes a visible text that equals no expected count or name, so the
// comparison fails and shows why.
std::string Prop(xmlNode* node, const char* name) {
  return xml_nodes::Attribute(node, name).value_or("<missing>");
}

// Parses the file, failing the calling case unless it is well-formed and every
// count the suites state agrees with the cases they hold.
std::vector<JunitSuite> ReadJunit(const std::string& xml) {
  std::vector<JunitSuite> suites;
  // The document is parsed from memory, and junit.xml is only the name it goes by. The options
  // forbid network access and keep libxml2 from printing its own errors, as the failure below
  // shows the whole text instead.
  xmlDoc* doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "junit.xml", nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  // The caller gets an empty list after the recorded failure, and its own ASSERT on the number of
  // suites then stops the test.
  if (doc == nullptr) {
    ADD_FAILURE() << "not well-formed XML:\n" << xml;
    return suites;
  }
  xmlNode* root = xmlDocGetRootElement(doc);
  EXPECT_TRUE(Is(root, "testsuites"));
  // Uses the same index order as counts below: cases, failures, errors, skipped.
  int totals[4] = {0, 0, 0, 0};
  for (xmlNode* s = root->children; s != nullptr; s = s->next) {
    // White space between elements also appears as child nodes, which this skips.
    if (!Is(s, "testsuite")) continue;
    JunitSuite suite{Prop(s, "name"), Prop(s, "time"), {}};
    int counts[4] = {0, 0, 0, 0};  // tests, failures, errors, skipped
    for (xmlNode* c = s->children; c != nullptr; c = c->next) {
      if (!Is(c, "testcase")) continue;
      JunitCase tc;
      tc.name = Prop(c, "name");
      tc.classname = Prop(c, "classname");
      EXPECT_EQ(tc.classname, suite.name);
      // stod throws when the text does not start with a number, which covers the "<missing>" of an
      // absent attribute.
      EXPECT_NO_THROW((void)std::stod(Prop(c, "time"))) << tc.name;
      ++counts[0];
      for (xmlNode* k = c->children; k != nullptr; k = k->next) {
        if (Is(k, "system-out")) {
          tc.output = Content(k);
          continue;
        }
        // Starts at 1 because index 0 counts all cases. The empty first entry of kKinds keeps the
        // other indices in step with counts.
        for (int i = 1; i < 4; ++i) {
          static constexpr const char* kKinds[] = {"", "failure", "error", "skipped"};
          if (!Is(k, kKinds[i])) continue;
          // The kind is still pass unless an earlier sibling has already set it, so a second
          // outcome element in one case fails here.
          EXPECT_EQ(tc.kind, "pass") << tc.name << ": more than one outcome";
          tc.kind = kKinds[i];
          tc.message = Prop(k, "message");
          tc.body = Content(k);
          ++counts[i];
        }
      }
      suite.cases.push_back(tc);
    }
    for (int i = 0; i < 4; ++i) totals[i] += counts[i];
    // Compared as text, so an attribute left out differs from a stated "0".
    EXPECT_EQ(Prop(s, "tests"), std::to_string(counts[0]));
    EXPECT_EQ(Prop(s, "failures"), std::to_string(counts[1]));
    EXPECT_EQ(Prop(s, "errors"), std::to_string(counts[2]));
    EXPECT_EQ(Prop(s, "skipped"), std::to_string(counts[3]));
    suites.push_back(std::move(suite));
  }
  // The root's figures must be the sums over its suites, which catches a suite that was written
  // but not added up.
  EXPECT_EQ(Prop(root, "tests"), std::to_string(totals[0]));
  EXPECT_EQ(Prop(root, "failures"), std::to_string(totals[1]));
  EXPECT_EQ(Prop(root, "errors"), std::to_string(totals[2]));
  EXPECT_EQ(Prop(root, "skipped"), std::to_string(totals[3]));
  // What is returned has been copied into strings, so the tree can go. The checks above are
  // EXPECTs, which do not return early, so the document is released on this path even when a count
  // disagrees.
  xmlFreeDoc(doc);
  return suites;
}

// "NAME kind" per case, in order.
std::vector<std::string> Outline(const JunitSuite& suite) {
  std::vector<std::string> outline;
  for (const JunitCase& c : suite.cases) outline.push_back(c.name + " " + c.kind);
  return outline;
}

// ---- Reading the JSON back: "NAME UNIT" per entry, after checking each one's form ----

std::vector<std::string> ReadBenchmarkJson(const std::string& text) {
  std::vector<std::string> entries;
  // The last argument turns exceptions off: bad text yields a discarded value, which the next line
  // reports together with the text itself.
  nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_array()) {
    ADD_FAILURE() << "not a JSON array:\n" << text;
    return entries;
  }
  for (const nlohmann::json& e : json) {
    // Exactly four members, together with the four names checked below, leaves no room for an
    // extra one.
    EXPECT_TRUE(e.is_object() && e.size() == 4) << e.dump();
    EXPECT_TRUE(e["name"].is_string() && e["unit"].is_string() && e["extra"].is_string())
        << e.dump();
    EXPECT_TRUE(e["value"].is_number() && e["value"].get<double>() >= 0) << e.dump();
    // Measured values change from run to run, so callers compare only names and units, in the
    // order of the file.
    entries.push_back(e["name"].get<std::string>() + " " + e["unit"].get<std::string>());
  }
  return entries;
}

// ---- Live reports ----

struct LiveCase {
  // Serves as the test's name, through TestName, and as its description, through PrintTo.
  const char* label;
  const char* program;
  std::vector<std::string> args;
  bool merge_stderr;  // as `2>&1` does
  // In these rows it is 0 for a report that passed, 1 for one that ended with a failed test and 2
  // for one that broke off before its summary line.
  int status;         // report_export's
  // The package from the benchmark header where the report has one, otherwise the value of
  // --package, which the test passes for every row.
  std::string suite;
  std::vector<std::string> outline;  // Outline() of the one suite
  // For the first case that is not a pass: its message's start, and pieces of
  // its body.
  std::string message_start;
  std::vector<std::string> body_pieces;
  std::vector<std::string> json;  // ReadBenchmarkJson()
};

// gtest finds this by argument-dependent lookup and prints the label in place of a dump of the
// object's bytes.
void PrintTo(const LiveCase& c, std::ostream* os) { *os << c.label; }

// Repeats the list as a whole, so {a, b} twice gives a, b, a, b and not a, a, b, b.
std::vector<std::string> Repeat(const std::vector<std::string>& items, int times) {
  std::vector<std::string> out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), items.begin(), items.end());
  return out;
}

// The order in which the executable reports them without a shuffle. Suffixed keeps it, and the
// outlines are compared in order.
const std::vector<std::string> kBenchmarks = {"BenchmarkAdd", "BenchmarkStringSprintf",
                                              "BenchmarkStringAdd", "BenchmarkStringBuilder"};

// For example, Suffixed("-2", " pass") begins with "BenchmarkAdd-2 pass", the form Outline gives.
std::vector<std::string> Suffixed(const std::string& suffix, const std::string& end) {
  std::vector<std::string> out;
  for (const std::string& b : kBenchmarks) out.push_back(b + suffix + end);
  return out;
}

const std::string kAddSource = CH11_ADD_TEST_SOURCE;
// A report that breaks off has this text in the body, and also as the message when there is no
// panic text to quote.
const std::string kNoSummary = "the report ended without a summary line";

class LiveReports : public testing::TestWithParam<LiveCase> {};

TEST_P(LiveReports, ReadBackAsTheReportSaid) {
  const LiveCase& c = GetParam();
  harness::TempDir dir;
  std::vector<std::string> args = c.args;
  Outcome run =
      c.merge_stderr
          ? RunProgram("/bin/sh",
                       [&] {
                         // The first word after the script becomes $0 and the rest become "$@", so
                         // patterns such as ^TestThrow$ reach the program without the shell
                         // expanding them. With exec the program takes the shell's place and keeps
                         // its merged output.
                         std::vector<std::string> sh = {"-c", "exec \"$0\" \"$@\" 2>&1", c.program};
                         sh.insert(sh.end(), args.begin(), args.end());
                         return sh;
                       }())
          : RunProgram(c.program, args);
  // Only standard output is saved. Unless the row merges the streams, a panic text on standard
  // error is absent from the report, as it would be after a plain redirection.
  Write(dir / "report.txt", run.out);
  // The two output options are spelled differently on purpose of coverage: one takes its path as
  // the next argument, the other after an equals sign.
  Outcome r =
      RunProgram(REPORT_EXPORT_EXE, {dir / "report.txt", "--junit", dir / "r.xml",
                                     "--json=" + dir / "r.json", "--package", "given/path"});
  // An ASSERT, since after an unexpected status the files read below may not exist. Status 2 alone
  // does not mean that: a report cut off by a crash gives 2 and still yields both files.
  ASSERT_EQ(r.status, c.status) << r.err << "\nreport:\n" << run.out;
  // Statuses 0 and 1 must leave standard error empty, and 2 must come with an explanation.
  EXPECT_EQ(r.err.empty(), c.status != 2) << r.err;

  std::vector<JunitSuite> suites = ReadJunit(harness::ReadFile(dir / "r.xml"));
  ASSERT_EQ(suites.size(), 1u) << run.out;
  EXPECT_EQ(suites[0].name, c.suite);
  EXPECT_EQ(Outline(suites[0]), c.outline) << run.out;
  // Only the first case that did not pass is examined, because later ones, such as failed
  // children, have messages of their own. In rows where everything passes no check in this loop is
  // reached; their empty message_start is never used.
  for (const JunitCase& tc : suites[0].cases) {
    if (tc.kind == "pass") continue;
    EXPECT_TRUE(tc.message.starts_with(c.message_start)) << tc.message;
    for (const std::string& piece : c.body_pieces) {
      EXPECT_NE(tc.body.find(piece), std::string::npos) << piece << "\nin:\n" << tc.body;
    }
    break;
  }
  EXPECT_EQ(ReadBenchmarkJson(harness::ReadFile(dir / "r.json")), c.json);
}

// This test is ended by the time limit, so the row costs about 300 ms. The anchors select that one
// test alone.
const std::vector<std::string> kRunHang = {"-test.v", "-test.run=^TestHang$",
                                           "-test.timeout=300ms"};

// The programs really run, so a row states only what stays the same between runs: names, outcomes,
// the start of a message and pieces of a body. Durations, measured figures and the line numbers in
// messages are left out.
INSTANTIATE_TEST_SUITE_P(
    Table, LiveReports,
    testing::Values(
        LiveCase{"passing, normal mode: no test lines, so no cases",
                 CH11_TEST_EXE,
                 {},
                 false,
                 0,
                 "given/path",
                 {},
                 "",
                 {},
                 {}},
        LiveCase{"passing, verbose",
                 CH11_TEST_EXE,
                 {"-test.v"},
                 false,
                 0,
                 "given/path",
                 {"TestAdd pass"},
                 "",
                 {},
                 {}},
        LiveCase{"failing with several messages, normal mode",
                 FIXTURE_ADD_RETURNS_ZERO,
                 {},
                 false,
                 1,
                 "given/path",
                 {"TestAdd failure"},
                 "add_test.cc:",
                 {"expect: 2, actual: 0\n", "expect: 24, actual: 0\n", "expect: -1, actual: 0\n"},
                 {}},
        LiveCase{"failing, verbose with a count and a processor list",
                 FIXTURE_ADD_RETURNS_ZERO,
                 {"-test.v", "-test.count=2", "-test.cpu=1,2"},
                 false,
                 1,
                 "given/path",
                 Repeat({"TestAdd failure"}, 4),
                 "add_test.cc:",
                 {"expect: -1, actual: 0"},
                 {}},
        LiveCase{"a test whose thread ended: its message and the runner's",
                 CRASH_FIXTURE,
                 {"-test.run=^TestFailThenEndThread$"},
                 false,
                 1,
                 "given/path",
                 {"TestFailThenEndThread failure"},
                 "routines.cc:",
                 {"about to end the thread\n", "test_state.cc:"},
                 {}},
        // Children as cases of their own under their full names; a skipped one
        // counts as skipped; the parent's failure names its failed children.
        LiveCase{
            "children, a skip and a repeated name, verbose",
            HANDLE_FIXTURE,
            {"-test.run=^TestChildren$", "-test.v"},
            false,
            1,
            "given/path",
            {"TestChildren failure", "TestChildren/passes pass", "TestChildren/two_words failure",
             "TestChildren/passes#01 pass", "TestChildren/#00 pass", "TestChildren/outer failure",
             "TestChildren/outer/inner failure", "TestChildren/skipped skipped"},
            "handle_tests.cc:",
            {"the second child passed: false"},
            {}},
        // An example is a case like a test; its got and want are the failure.
        LiveCase{"examples, verbose: a pass and a mismatch",
                 EXAMPLES_FIXTURE,
                 {"-test.run=ExampleExact|ExampleMismatch$", "-test.v"},
                 false,
                 1,
                 "given/path",
                 {"ExampleExact pass", "ExampleMismatch failure"},
                 "got:\n    one\n    two\nwant:\n    one\n    three\n",
                 {"got:\n    one\n    two\nwant:\n    one\n    three\n"},
                 {}},
        LiveCase{"benchmarks with memory columns: the package from the header",
                 CH11_TEST_EXE,
                 {"-test.bench=.", "-test.benchmem", "-test.benchtime=5x", "-test.cpu=2"},
                 false,
                 0,
                 "vestrim/ch11",
                 Suffixed("-2", " pass"),
                 "",
                 {},
                 [] {
                   // The time entry keeps the plain benchmark name, while the other units are
                   // added to theirs, so one benchmark's entries stay distinct: "BenchmarkAdd-2",
                   // "BenchmarkAdd-2 - B/op" and "BenchmarkAdd-2 - allocs/op". Each string here
                   // then repeats the unit, as ReadBenchmarkJson appends it.
                   std::vector<std::string> json;
                   for (const std::string& b : kBenchmarks) {
                     json.push_back(b + "-2 ns/op");
                     json.push_back(b + "-2 - B/op B/op");
                     json.push_back(b + "-2 - allocs/op allocs/op");
                   }
                   return json;
                 }()},
        LiveCase{
            "verbose, benchmarks without memory columns, a count and a processor list",
            CH11_TEST_EXE,
            {"-test.v", "-test.bench=Add", "-test.benchtime=5x", "-test.count=2", "-test.cpu=1,2"},
            false,
            0,
            "vestrim/ch11",
            {"TestAdd pass", "TestAdd pass", "TestAdd pass", "TestAdd pass", "BenchmarkAdd pass",
             "BenchmarkAdd pass", "BenchmarkAdd-2 pass", "BenchmarkAdd-2 pass",
             "BenchmarkStringAdd pass", "BenchmarkStringAdd pass", "BenchmarkStringAdd-2 pass",
             "BenchmarkStringAdd-2 pass"},
            "",
            {},
            {"BenchmarkAdd ns/op", "BenchmarkAdd ns/op", "BenchmarkAdd-2 ns/op",
             "BenchmarkAdd-2 ns/op", "BenchmarkStringAdd ns/op", "BenchmarkStringAdd ns/op",
             "BenchmarkStringAdd-2 ns/op", "BenchmarkStringAdd-2 ns/op"}},
        LiveCase{"a crash, standard output alone: the report stops after --- FAIL",
                 CRASH_FIXTURE,
                 {"-test.run=^TestThrow$"},
                 false,
                 2,
                 "given/path",
                 {"TestThrow error"},
                 kNoSummary,
                 {"routines.cc:", "about to throw\n", kNoSummary},
                 {}},
        LiveCase{
            "a crash in verbose mode with standard error merged",
            CRASH_FIXTURE,
            {"-test.v", "-test.run=^TestNullDereference$"},
            true,
            2,
            "given/path",
            {"TestNullDereference error"},
            "panic: runtime error: signal SIGSEGV",
            {"about to dereference null\npanic: ", "thread \"TestNullDereference\" (aborted):"},
            {}},
        LiveCase{"timed out, verbose: the test that was running",
                 CRASH_FIXTURE,
                 kRunHang,
                 false,
                 2,
                 "given/path",
                 {"TestHang error"},
                 "the run ended while the test was running",
                 {},
                 {}},
        LiveCase{"timed out in normal mode, merged: the panic with no test to blame",
                 CRASH_FIXTURE,
                 {"-test.run=^TestHang$", "-test.timeout=300ms"},
                 true,
                 2,
                 "given/path",
                 {"[aborted run] error"},
                 "panic: test timed out after 300ms",
                 {"thread \"TestHang\""},
                 {}}),
    [](const testing::TestParamInfo<LiveCase>& info) { return TestName(info.param.label); });

// ---- Reports of child and parallel tests, as text ----

// "NAME kind [message] <body> {output}", the parts that are there.
std::string Detail(const JunitCase& c) {
  std::string s = c.name + " " + c.kind;
  // Each part has its own kind of bracket, so a mismatch shows which one is wrong. An empty part
  // is left out, but an outcome element without a message attribute would show up as [<missing>].
  if (!c.message.empty()) s += " [" + c.message + "]";
  if (!c.body.empty()) s += " <" + c.body + ">";
  if (!c.output.empty()) s += " {" + c.output + "}";
  return s;
}

struct TextCase {
  const char* label;
  // Fixed text instead of a live run, so times, messages and line numbers can be compared in full.
  std::string report;
  int status;
  // Children run within their parent's time and are not added again: the interleaved row has 0.30
  // for the parent and 0.20 and 0.10 for its children, and the suite says 0.300, not 0.600.
  std::string time;                // the suite's
  std::vector<std::string> cases;  // Detail() of each
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.label; }

class ChildTests : public testing::TestWithParam<TextCase> {};

TEST_P(ChildTests, EveryTestACaseWithItsOwnMessages) {
  const TextCase& c = GetParam();
  harness::TempDir dir;
  Write(dir / "report.txt", c.report);
  // Neither --package nor --json is given, so these rows also show that the JUnit file can be
  // asked for by itself.
  Outcome r = RunProgram(REPORT_EXPORT_EXE, {dir / "report.txt", "--junit", dir / "r.xml"});
  ASSERT_EQ(r.status, c.status) << r.err;
  std::vector<JunitSuite> suites = ReadJunit(harness::ReadFile(dir / "r.xml"));
  ASSERT_EQ(suites.size(), 1u);
  EXPECT_EQ(suites[0].time, c.time);
  std::vector<std::string> got;
  for (const JunitCase& tc : suites[0].cases) got.push_back(Detail(tc));
  // Compares the whole list, so an extra, missing or reordered case fails as well as a wrong
  // message.
  EXPECT_EQ(got, c.cases);
}

// A parent without a message of its own gets one naming its direct failed child: TestTree names
// TestTree/left, which in turn names the leaf. Later lines of a message lose the report's
// indentation but keep their own four blanks, so "two lines" moves from sixteen deep to four. A
// === CONT line decides whose the following messages are; case#01 is left and resumed, and its two
// messages are joined. As it passed, they become output instead of a failure body.
INSTANTIATE_TEST_SUITE_P(
    Table, ChildTests,
    testing::Values(
        TextCase{"verbose: children, a skip with its reason, parallel tests",
                 sample_reports::kChildrenSkipParallel,
                 1,
                 "0.400",
                 {"TestTable failure [child test failed: TestTable/one_item] "
                  "<child test failed: TestTable/one_item\n>",
                  "TestTable/empty pass",
                  "TestTable/one_item failure [table_test.cc:20: got 2, want 1] "
                  "<table_test.cc:20: got 2, want 1\n>",
                  "TestTable/skipped skipped [table_test.cc:25: not on this system]",
                  "TestSlow pass", "TestOther pass"}},
        TextCase{"normal mode: the same run",
                 "--- FAIL: TestTable (0.00s)\n"
                 "    --- FAIL: TestTable/one_item (0.00s)\n"
                 "        table_test.cc:20: got 2, want 1\n"
                 "FAIL\n",
                 1,
                 "0.000",
                 {"TestTable failure [child test failed: TestTable/one_item] "
                  "<child test failed: TestTable/one_item\n>",
                  "TestTable/one_item failure [table_test.cc:20: got 2, want 1] "
                  "<table_test.cc:20: got 2, want 1\n>"}},
        TextCase{"verbose parallel children interleaved: each keeps its own messages, "
                 "the children's time is the parent's",
                 "=== RUN   TestPar\n"
                 "=== RUN   TestPar/case#01\n"
                 "=== PAUSE TestPar/case#01\n"
                 "=== RUN   TestPar/case#02\n"
                 "=== PAUSE TestPar/case#02\n"
                 "=== CONT  TestPar/case#01\n"
                 "    par_test.cc:3: one logs\n"
                 "=== CONT  TestPar/case#02\n"
                 "    par_test.cc:4: two fails\n"
                 "        on two lines\n"
                 "=== CONT  TestPar/case#01\n"
                 "    par_test.cc:5: one logs again\n"
                 "--- FAIL: TestPar (0.30s)\n"
                 "    --- PASS: TestPar/case#01 (0.20s)\n"
                 "    --- FAIL: TestPar/case#02 (0.10s)\n"
                 "FAIL\n",
                 1,
                 "0.300",
                 {"TestPar failure [child test failed: TestPar/case#02] "
                  "<child test failed: TestPar/case#02\n>",
                  "TestPar/case#01 pass {par_test.cc:3: one logs\npar_test.cc:5: one logs again\n}",
                  "TestPar/case#02 failure [par_test.cc:4: two fails] "
                  "<par_test.cc:4: two fails\n    on two lines\n>"}},
        TextCase{"normal mode: a grandchild's message of two lines",
                 "--- FAIL: TestTree (0.01s)\n"
                 "    --- FAIL: TestTree/left (0.01s)\n"
                 "        --- FAIL: TestTree/left/leaf (0.01s)\n"
                 "            tree_test.cc:9: got\n"
                 "                two lines\n"
                 "FAIL\n",
                 1,
                 "0.010",
                 {"TestTree failure [child test failed: TestTree/left] "
                  "<child test failed: TestTree/left\n>",
                  "TestTree/left failure [child test failed: TestTree/left/leaf] "
                  "<child test failed: TestTree/left/leaf\n>",
                  "TestTree/left/leaf failure [tree_test.cc:9: got] "
                  "<tree_test.cc:9: got\n    two lines\n>"}}),
    [](const testing::TestParamInfo<TextCase>& info) { return TestName(info.param.label); });

// ---- Through a pipe, as in a CI job ----

Outcome Pipe(const std::string& program, const std::string& program_args,
             const std::string& export_args) {
  // The program and the exporter arrive as $0 and $1 and need no quoting. The two argument strings
  // are spliced into the script itself, so the shell splits and expands them, and the caller has
  // to quote what must stay whole. The status returned is that of the exporter, the last command
  // of the pipe.
  return RunProgram("/bin/sh", {"-c", "\"$0\" " + program_args + " | \"$1\" --tee " + export_args,
                                program, REPORT_EXPORT_EXE});
}

TEST(Pipe, TeeKeepsTheReportAndTheStatusFailsTheJob) {
  harness::TempDir dir;
  // The paths carry single quotes because Pipe places this string in the script, where a blank in
  // a path would split it.
  const std::string outputs = "--junit '" + dir / "r.xml" + "' --json '" + dir / "r.json" + "'";
  Outcome failing = Pipe(FIXTURE_ADD_RETURNS_ZERO, "-test.v", outputs);
  // A second run outside the pipe gives the text to expect from --tee. The two runs take different
  // times, hence the masking of both sides.
  Outcome direct = RunProgram(FIXTURE_ADD_RETURNS_ZERO, {"-test.v"});
  EXPECT_EQ(failing.status, 1) << failing.err;  // no pipefail in sh
  EXPECT_EQ(harness::MaskVarying(failing.out), harness::MaskVarying(direct.out));
  std::vector<JunitSuite> suites = ReadJunit(harness::ReadFile(dir / "r.xml"));
  ASSERT_EQ(suites.size(), 1u);
  EXPECT_EQ(Outline(suites[0]), std::vector<std::string>{"TestAdd failure"});
  // The failure holds the messages whole, each line without the report's indentation.
  std::string messages = e2e::ZeroAddMessages();
  // The search resumes where the blanks were removed, so a line indented by eight loses both
  // groups of four. It relies on the messages having no run of four blanks inside them.
  for (std::size_t at = 0; (at = messages.find("    ", at)) != std::string::npos;) {
    messages.erase(at, 4);
  }
  EXPECT_EQ(suites[0].cases[0].body, messages);

  // One processor keeps a suffix off the name, so the JSON entry expected below is the same on
  // every machine. The same output paths are used again, and this run's files take the place of
  // the failing run's.
  Outcome passing = Pipe(
      CH11_TEST_EXE, "-test.v -test.bench=BenchmarkAdd -test.benchtime=5x -test.cpu=1", outputs);
  EXPECT_EQ(passing.status, 0) << passing.err;
  EXPECT_TRUE(passing.out.starts_with("=== RUN   TestAdd\n")) << passing.out;
  // The newline in front makes PASS a line by itself, so the end of some longer line would not do.
  EXPECT_TRUE(passing.out.ends_with("\nPASS\n")) << passing.out;
  EXPECT_EQ(ReadBenchmarkJson(harness::ReadFile(dir / "r.json")),
            std::vector<std::string>{"BenchmarkAdd ns/op"});
}

TEST(Pipe, AFailedCopyStillWritesTheFilesAndFailsTheStep) {
  harness::TempDir dir;
  // Every write to /dev/full fails for lack of space. The redirection belongs to the exporter
  // alone, so printf still delivers a complete, passing report and the failure can only come from
  // the copy.
  Outcome r =
      RunProgram("/bin/sh", {"-c", "printf 'PASS\\n' | \"$0\" --tee --junit \"$1\" >/dev/full",
                             REPORT_EXPORT_EXE, dir / "r.xml"});
  // The report itself says PASS, so this status comes from the failed copy alone.
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("cannot write standard output: No space left on device"), std::string::npos)
      << r.err;
  // ReadJunit also checks that the file is well-formed and its counts agree. A report without any
  // test lines still gives one suite.
  EXPECT_EQ(ReadJunit(harness::ReadFile(dir / "r.xml")).size(), 1u);
}

// ---- Figures beyond time and memory ----

// Child benchmarks with throughput and figures of their own: the figures per
// op join the smaller-is-better file under "NAME - UNIT", the per-second ones
// (MB/s, items/s) go to the bigger-is-better file alone, and the JUnit file
// has a case per result line, named with its levels.
TEST(Figures, PerOpAndPerSecondGoToTheirFiles) {
  harness::TempDir dir;
  // The header names the package, so --package is not needed. The first benchmark has a per-second
  // figure and no memory columns, the second has both memory columns and two figures of its own,
  // which tests the split between the files in each direction.
  Write(dir / "report.txt",
        "os: linux\narch: amd64\npkg: vestrim/bench\n"
        "BenchmarkFamily/small-2 \t      10\t        43.20 ns/op\t  92.59 MB/s\n"
        "BenchmarkFigures-2      \t      10\t        39.10 ns/op\t      64 B/op\t       1 allocs/op"
        "\t         0.2500 hits/op\t      1500 items/s\n"
        "PASS\n");
  Outcome r =
      RunProgram(REPORT_EXPORT_EXE, {dir / "report.txt", "--junit", dir / "r.xml", "--json",
                                     dir / "small.json", "--json-bigger=" + dir / "big.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadBenchmarkJson(harness::ReadFile(dir / "small.json")),
            (std::vector<std::string>{"BenchmarkFamily/small-2 ns/op", "BenchmarkFigures-2 ns/op",
                                      "BenchmarkFigures-2 - B/op B/op",
                                      "BenchmarkFigures-2 - allocs/op allocs/op",
                                      "BenchmarkFigures-2 - hits/op hits/op"}));
  EXPECT_EQ(ReadBenchmarkJson(harness::ReadFile(dir / "big.json")),
            (std::vector<std::string>{"BenchmarkFamily/small-2 - MB/s MB/s",
                                      "BenchmarkFigures-2 - items/s items/s"}));
  const nlohmann::json big = nlohmann::json::parse(harness::ReadFile(dir / "big.json"));
  // Exact equality is intended: the figure in the report must survive the trip through the JSON
  // without being rounded to another double.
  EXPECT_EQ(big[0]["value"].get<double>(), 92.59);
  // The extra text joins the package from the header with the iteration count of the result line.
  EXPECT_EQ(big[1]["extra"].get<std::string>(), "vestrim/bench; 10 iterations");
  std::vector<JunitSuite> suites = ReadJunit(harness::ReadFile(dir / "r.xml"));
  ASSERT_EQ(suites.size(), 1u);
  EXPECT_EQ(Outline(suites[0]),
            (std::vector<std::string>{"BenchmarkFamily/small-2 pass", "BenchmarkFigures-2 pass"}));

  // Two options naming one path are refused, since the second file would replace the first.
  Outcome same = RunProgram(REPORT_EXPORT_EXE, {dir / "report.txt", "--json", dir / "a.json",
                                                "--json-bigger", dir / "a.json"});
  EXPECT_EQ(same.status, 2);
  EXPECT_NE(same.err.find("--json-bigger names the same file"), std::string::npos) << same.err;
}

// ---- Bad input and outputs that cannot be written ----

TEST(BadInput, NamesTheFileAndLineAndLeavesTheOutputsAlone) {
  harness::TempDir dir;
  // Stands for the result of a previous run. It is written once, before the loop, so it has to
  // outlast every bad report in turn.
  Write(dir / "r.xml", "earlier");
  struct Case {
    std::string input, message;
  } cases[] = {
      {"--- PASS: TestAdd (0.00s)\nPAS", "report.txt:2: cut short: no end of line"},
      {"make: Entering directory\n", "report.txt:1: not a report of a test executable"},
      {"BenchmarkAdd-2 \t 10\t 1,5 ns/op\n",
       "report.txt:1: result line for BenchmarkAdd-2: bad value"},
      {"", "report.txt: empty: no report"},
  };
  for (const Case& c : cases) {
    Write(dir / "report.txt", c.input);
    Outcome r = RunProgram(REPORT_EXPORT_EXE, {dir / "report.txt", "--junit", dir / "r.xml"});
    EXPECT_EQ(r.status, 2) << c.input;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(harness::ReadFile(dir / "r.xml"), "earlier");
  }
  // A missing input is reported with the system's reason, unlike an existing file that is empty.
  Outcome missing = RunProgram(REPORT_EXPORT_EXE, {dir / "absent.txt"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("absent.txt: cannot open: No such file or directory"),
            std::string::npos)
      << missing.err;
}

TEST(BadOutput, NothingHalfWrittenIsLeft) {
  harness::TempDir dir;
  Write(dir / "report.txt", "--- FAIL: TestAdd (0.00s)\nFAIL\n");
  // The JSON's directory is missing: the XML, though it could be written, is
  // not put in place either, and no temporary file stays behind.
  Outcome r = RunProgram(REPORT_EXPORT_EXE, {dir / "report.txt", "--junit", dir / "r.xml", "--json",
                                             dir / "missing/r.json"});
  // The report contains a failed test, which alone would give 1; being unable to write an output
  // takes precedence.
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("missing/r.json: cannot create: No such file or directory"),
            std::string::npos)
      << r.err;
  // Listing the whole directory finds a leftover temporary file whatever its name is.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.str())) {
    left.push_back(entry.path().filename().string());
  }
  // With a single expected entry, the unspecified order of directory iteration does not matter.
  EXPECT_EQ(left, std::vector<std::string>{"report.txt"});
}

}  // namespace
