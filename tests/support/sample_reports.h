// A verbose report with children, a skip with its reason and two parallel
// tests, as the runner prints it: the reader's and report_export's tables
// both read it.
#pragma once

namespace sample_reports {

inline constexpr char kChildrenSkipParallel[] =
    "=== RUN   TestTable\n"
    "=== RUN   TestTable/empty\n"
    "=== RUN   TestTable/one_item\n"
    "    table_test.cc:20: got 2, want 1\n"
    "=== RUN   TestTable/skipped\n"
    "    table_test.cc:25: not on this system\n"
    "=== RUN   TestSlow\n"
    "=== PAUSE TestSlow\n"
    "=== RUN   TestOther\n"
    "=== PAUSE TestOther\n"
    "=== CONT  TestSlow\n"
    "=== CONT  TestOther\n"
    "--- FAIL: TestTable (0.00s)\n"
    "    --- PASS: TestTable/empty (0.00s)\n"
    "    --- FAIL: TestTable/one_item (0.00s)\n"
    "    --- SKIP: TestTable/skipped (0.00s)\n"
    "--- PASS: TestOther (0.20s)\n"
    "--- PASS: TestSlow (0.20s)\n"
    "FAIL\n";

}  // namespace sample_reports
