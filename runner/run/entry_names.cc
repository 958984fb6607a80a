#include "runner/run/entry_names.h"

#include <unordered_map>
#include <utility>

#include "runner/cli/pattern.h"
#include "runner/cli/quote.h"
#include "runner/report/complaints.h"

namespace runner {
namespace {

struct ListKind {
  std::string_view list;    // how the complaint names the list
  std::string_view prefix;  // what every name of the list begins with
};

constexpr ListKind kTests{"tests", "Test"};
constexpr ListKind kBenchmarks{"benchmarks", "Benchmark"};
constexpr ListKind kFuzzTargets{"fuzz targets", "Fuzz"};
constexpr ListKind kExamples{"examples", "Example"};

bool HoldsBlank(std::string_view name) {
  while (!name.empty()) {
    const Rune rune = DecodeRune(name);
    if (rune.valid && IsPatternWhiteSpace(rune.code)) return true;
    name.remove_prefix(rune.bytes.size());
  }
  return false;
}

// The prefix, then nothing or a character that does not go on with a
// lower-case word: TestAdd, Test2, Test_add and Test itself, but not Testify.
bool KeepsConvention(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return false;
  if (name.size() == prefix.size()) return true;
  const char next = name[prefix.size()];
  return !(next >= 'a' && next <= 'z');
}

struct Where {
  const ListKind* kind;
  std::size_t position;  // from 1
};

}  // namespace

std::optional<std::string> CheckEntryNames(const EntryNameLists& lists) {
  const std::pair<const ListKind*, std::span<const std::string_view>> kinds[] = {
      {&kTests, lists.tests},
      {&kBenchmarks, lists.benchmarks},
      {&kFuzzTargets, lists.fuzz_targets},
      {&kExamples, lists.examples}};
  // Names are selected, listed and reported across the lists alike, so a
  // name may stand only once in all four.
  std::unordered_map<std::string_view, Where> seen;
  for (const auto& [kind, names] : kinds) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string_view name = names[i];
      const auto complain = [&](Complaint rule, const auto&... details) {
        return ComplaintText(rule, kind->list, i + 1, Quote(name), details...);
      };
      if (name.empty()) return complain(Complaint::kEntryNameEmpty);
      if (HoldsBlank(name)) return complain(Complaint::kEntryNameBlank);
      if (name.find('/') != std::string_view::npos) return complain(Complaint::kEntryNameSlash);
      if (!KeepsConvention(name, kind->prefix)) {
        return complain(Complaint::kEntryNameConvention, kind->list, kind->prefix);
      }
      const auto [earlier, added] = seen.try_emplace(name, Where{kind, i + 1});
      if (!added) {
        return complain(Complaint::kEntryNameRepeated, earlier->second.position,
                        earlier->second.kind->list);
      }
    }
  }
  return std::nullopt;
}

}  // namespace runner
