// The run's hooks (runner/run.h): the standard set is whole, a replaced
// matcher is what the plan selects with, and a null one is refused plainly.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "runner/run.h"
#include "runner/run/run_plan.h"

namespace runner {
namespace {

// Builds run plans and inspects them without running anything, so the routines in the tables can
// be empty. PlanWith passes a matcher and arguments to PlanRun; SelectedTests then asks the plan's
// selection about each test, while listings and their errors are read from the plan's writes and
// exit status.
void Nothing(TestHandle&) {}
void NothingToMeasure(BenchmarkHandle&) {}

// One name is the start of the other, so the pattern TestAdd tells the matchers apart: the
// standard one selects both tests, ExactName only the first.
const TestEntry kTests[] = {{"TestAdd", Nothing}, {"TestAddMore", Nothing}};
const BenchmarkEntry kBenchmarks[] = {{"BenchmarkAdd", NothingToMeasure}};

// A replacement an entry might offer: a pattern selects the one name it spells.
bool ExactName(std::string_view pattern, std::string_view name, std::string&) {
  return pattern == name;
}

RunPlan PlanWith(MatchFunction match, std::vector<std::string_view> args) {
  PlanInputs inputs;
  inputs.program = "hooks_test";
  inputs.args = args;
  inputs.match = match;
  return PlanRun(inputs, kTests, kBenchmarks, {}, {});
}

std::vector<std::string_view> SelectedTests(const RunPlan& plan) {
  std::vector<std::string_view> names;
  for (const TestEntry& e : plan.tests) {
    // Asks the selection again for each entry, since plan.tests may still hold tests the pattern
    // leaves out. The names keep the order of the table.
    if (plan.test_phase.selection.selection.Selects(e.name)) names.push_back(e.name);
  }
  return names;
}

TEST(Hooks, StandardOffersEveryService) {
  const Hooks hooks = StandardHooks();
  EXPECT_NE(hooks.match_name, nullptr);
  EXPECT_NE(hooks.package_path, nullptr);
  EXPECT_NE(hooks.start_cpu_profile, nullptr);
  EXPECT_NE(hooks.stop_cpu_profile, nullptr);
  EXPECT_NE(hooks.start_test_log, nullptr);
  EXPECT_NE(hooks.stop_test_log, nullptr);
  EXPECT_NE(hooks.profile_text, nullptr);
  EXPECT_NE(hooks.set_exit_zero_guard, nullptr);
  EXPECT_EQ(hooks.package_path(), PackagePath());
}

TEST(Hooks, TheMatcherSelects) {
  struct Case {
    MatchFunction match;
    std::vector<std::string_view> args;
    std::vector<std::string_view> selected;
  } cases[] = {
      {StandardHooks().match_name, {"-test.run=TestAdd"}, {"TestAdd", "TestAddMore"}},
      {&ExactName, {"-test.run=TestAdd"}, {"TestAdd"}},
      {&ExactName, {"-test.run=Add"}, {}},
      {&ExactName, {}, {"TestAdd", "TestAddMore"}},  // no pattern: no matching
      {nullptr, {}, {"TestAdd", "TestAddMore"}},
  };
  for (const Case& c : cases) {
    const RunPlan plan = PlanWith(c.match, c.args);
    // Checks that no status is set at all; even a status of 0 would fail here, as it means the
    // plan ends without a run.
    ASSERT_FALSE(plan.exit_status) << (c.args.empty() ? "" : c.args[0]);
    EXPECT_FALSE(plan.test_phase.selection.complaint);
    EXPECT_EQ(SelectedTests(plan), c.selected) << (c.args.empty() ? "" : c.args[0]);
  }
}

TEST(Hooks, TheMatcherLists) {
  const RunPlan plan = PlanWith(&ExactName, {"-test.list=BenchmarkAdd"});
  ASSERT_EQ(plan.exit_status, 0);
  ASSERT_EQ(plan.writes.size(), 1u);
  EXPECT_EQ(plan.writes[0].text, "BenchmarkAdd\n");
}

TEST(Hooks, WithoutAMatcherEveryPatternIsRefused) {
  // A refused -test.run pattern leaves the exit status unset and is kept as the selection's
  // complaint, whereas a refused -test.list ends the plan at once with status 1 and one message to
  // write.
  const RunPlan run = PlanWith(nullptr, {"-test.run=TestAdd"});
  ASSERT_FALSE(run.exit_status);
  EXPECT_EQ(run.test_phase.selection.complaint,
            "testing: invalid regexp for element 0 of -test.run (\"TestAdd\"): "
            "no pattern matcher offered");

  const RunPlan list = PlanWith(nullptr, {"-test.list=."});
  EXPECT_EQ(list.exit_status, 1);
  ASSERT_EQ(list.writes.size(), 1u);
  EXPECT_EQ(list.writes[0].text,
            "testing: invalid regexp in -test.list (\".\"): no pattern matcher offered\n");
}

}  // namespace
}  // namespace runner
