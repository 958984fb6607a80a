#include "runner/run/entry_names.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "runner/cli/pattern.h"
#include "runner/cli/quote.h"
#include "runner/report/complaints.h"

namespace runner {
namespace {

struct ListKind {
  std::string_view list;    // how the complaint names the list
  std::string_view prefix;  // what every name of the list begins with
};

constexpr ListKind kKinds[] = {{"tests", "Test"},
                               {"benchmarks", "Benchmark"},
                               {"fuzz targets", "Fuzz"},
                               {"examples", "Example"}};

// A name's place: its list (an index into kKinds) and its position from 0.
struct Place {
  std::size_t kind;
  std::size_t index;
};

bool HoldsBlank(std::string_view name) {
  while (!name.empty()) {
    const unsigned char first = static_cast<unsigned char>(name.front());
    if (first < 0x80) {  // most names are ASCII: no decoding
      if (first == ' ' || (first >= 0x09 && first <= 0x0D)) return true;
      name.remove_prefix(1);
      continue;
    }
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

std::size_t ListSize(const EntryLists& lists, std::size_t kind) {
  switch (kind) {
    case 0:
      return lists.tests.size();
    case 1:
      return lists.benchmarks.size();
    case 2:
      return lists.fuzz_targets.size();
    default:
      return lists.examples.size();
  }
}

std::string_view NameAt(const EntryLists& lists, Place place) {
  switch (place.kind) {
    case 0:
      return lists.tests[place.index].name;
    case 1:
      return lists.benchmarks[place.index].name;
    case 2:
      return lists.fuzz_targets[place.index].name;
    default:
      return lists.examples[place.index].name;
  }
}

}  // namespace

std::optional<std::string> CheckEntryNames(const EntryLists& lists) {
  const auto name_at = [&](Place place) { return NameAt(lists, place); };
  const auto complain = [&](Place place, Complaint rule, const auto&... details) {
    return ComplaintText(rule, kKinds[place.kind].list, place.index + 1, Quote(name_at(place)),
                         details...);
  };
  for (std::size_t kind = 0; kind < 4; ++kind) {
    for (std::size_t i = 0; i < ListSize(lists, kind); ++i) {
      const Place place{kind, i};
      const std::string_view name = name_at(place);
      if (name.empty()) return complain(place, Complaint::kEntryNameEmpty);
      if (HoldsBlank(name)) return complain(place, Complaint::kEntryNameBlank);
      if (name.find('/') != std::string_view::npos) {
        return complain(place, Complaint::kEntryNameSlash);
      }
      if (!KeepsConvention(name, kKinds[kind].prefix)) {
        return complain(place, Complaint::kEntryNameConvention, kKinds[kind].list,
                        kKinds[kind].prefix);
      }
    }
  }

  // Names are selected, listed and reported across the lists alike, so a name
  // may stand only once in all four. The first repeat in list order is the
  // one named, with the place it repeats.
  const std::size_t total = lists.tests.size() + lists.benchmarks.size() +
                            lists.fuzz_targets.size() + lists.examples.size();
  // A few dozen names are compared pairwise, in place; more are sorted first.
  constexpr std::size_t kPairwise = 48;
  std::array<Place, kPairwise> few;
  std::vector<Place> many;
  if (total > kPairwise) many.reserve(total);
  std::size_t count = 0;
  for (std::size_t kind = 0; kind < 4; ++kind) {
    for (std::size_t i = 0; i < ListSize(lists, kind); ++i) {
      if (total > kPairwise) {
        many.push_back({kind, i});
      } else {
        few[count++] = {kind, i};
      }
    }
  }
  std::optional<std::pair<Place, Place>> repeat;  // the later place, the earlier one
  if (total <= kPairwise) {
    for (std::size_t later = 1; later < count && !repeat; ++later) {
      for (std::size_t earlier = 0; earlier < later; ++earlier) {
        if (name_at(few[earlier]) == name_at(few[later])) {
          repeat = {few[later], few[earlier]};
          break;
        }
      }
    }
  } else {
    const auto before = [](Place a, Place b) {
      return a.kind != b.kind ? a.kind < b.kind : a.index < b.index;
    };
    std::stable_sort(many.begin(), many.end(),
                     [&](Place a, Place b) { return name_at(a) < name_at(b); });
    for (std::size_t i = 1; i < many.size(); ++i) {
      if (name_at(many[i - 1]) != name_at(many[i])) continue;
      // A run of one name stands in list order: its first place is the earliest.
      std::size_t first = i - 1;
      while (first > 0 && name_at(many[first - 1]) == name_at(many[i])) --first;
      if (!repeat || before(many[i], repeat->first)) repeat = {many[i], many[first]};
    }
  }
  if (repeat) {
    return complain(repeat->first, Complaint::kEntryNameRepeated, repeat->second.index + 1,
                    kKinds[repeat->second.kind].list);
  }
  return std::nullopt;
}

}  // namespace runner
