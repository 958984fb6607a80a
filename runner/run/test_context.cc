#include "runner/run/test_context.h"

#include "runner/report/report.h"

namespace runner {

void TestContext::Print(std::string_view test, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (verbose_ && !last_test_.empty() && last_test_ != test) {
    std::string cont = ContinueLine(test);
    cont += text;
    out_.Write(cont);
  } else {
    out_.Write(text);
  }
  last_test_ = test;
}

void TestContext::PrintOwnLine(std::string_view test, std::string_view text) {
  std::lock_guard lock(mutex_);
  out_.Write(text);
  last_test_ = test;
}

}  // namespace runner
