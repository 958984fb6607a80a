/*
 * Turns the declared tables of routines and ratios into positions in one list, and refuses a bad
 * table with a reason in `error`. Layout::Build comes first and gives each printed row its place
 * in the series; ResolveRatios then looks up its keys through Layout::Find and replaces them with
 * those places. Both stop at the first fault and return nothing rather than a partial result. What
 * they return keeps pointers into the tables, so the tables must stay in place for as long as the
 * results are used.
 */
#include "bench/figures.h"

#include <algorithm>
#include <set>
#include <tuple>

namespace bench {
namespace {

// Letters, digits and underscores, with `/` allowed only in the suffixes the
// layout adds itself: anything else would be read as a pattern when the key is
// handed to Google Benchmark's filter.
bool PlainName(std::string_view key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

}  // namespace

std::optional<Layout> Layout::Build(const std::vector<RoutineRow>& routines, std::string& error) {
  Layout layout;
  std::set<std::string, std::less<>> keys;
  auto add = [&](std::string_view key, std::string_view suffix, SeriesKind kind, size_t routine,
                 const LoopRow* loop) -> std::optional<size_t> {
    if (!PlainName(key)) {
      error = "row key \"" + std::string(key) + "\" is not a plain name (letters, digits, _)";
      return std::nullopt;
    }
    std::string full = std::string(key) + std::string(suffix);
    // The set spans the whole table, so a loop may not share a key with a routine or with another
    // routine's loop. The key is checked with its suffix, and since a plain name has no slash,
    // `x/gb` can clash only with another `x/gb`.
    if (!keys.insert(full).second) {
      error = "row key \"" + full + "\" appears twice";
      return std::nullopt;
    }
    layout.series_.push_back({full, kind, routine, loop});
    return layout.series_.size() - 1;
  };
  for (size_t i = 0; i < routines.size(); i++) {
    const RoutineRow& r = routines[i];
    if (r.function == nullptr) {
      error = "routine \"" + std::string(r.key) + "\" has no function";
      return std::nullopt;
    }
    Group g{.routine = &r};
    // The tuple order fixes the series order: a routine `x` at the head of the table takes 0 for
    // `x`, 1 for `x/gb` and 2 for `x/count`, and its peers start at 3. The third element points at
    // the field of g that receives the index.
    for (const auto& [suffix, kind, index] :
         {std::tuple{"", SeriesKind::kOurs, &g.ours},
          std::tuple{"/gb", SeriesKind::kGoogleBenchmark, &g.gb},
          std::tuple{"/count", SeriesKind::kIndependentCount, &g.count}}) {
      std::optional<size_t> added = add(r.key, suffix, kind, i, nullptr);
      if (!added) return std::nullopt;
      *index = *added;
    }
    auto add_loops = [&](const std::vector<LoopRow>& loops, SeriesKind kind,
                         std::vector<size_t>& out) {
      for (const LoopRow& loop : loops) {
        if (loop.function == nullptr) {
          error = "loop \"" + std::string(loop.key) + "\" has no function";
          return false;
        }
        auto index = add(loop.key, "", kind, i, &loop);
        if (!index) return false;
        out.push_back(*index);
      }
      return true;
    };
    if (!add_loops(r.peers, SeriesKind::kPeer, g.peers) ||
        !add_loops(r.floors, SeriesKind::kFloor, g.floors)) {
      return std::nullopt;
    }
    // Pushed once per routine in table order, so a series' `routine` number is also its index in
    // groups_; ResolveRatios and the report rely on that.
    layout.groups_.push_back(std::move(g));
  }
  return layout;
}

std::optional<size_t> Layout::Find(std::string_view key) const {
  for (size_t i = 0; i < series_.size(); i++) {
    if (series_[i].key == key) return i;
  }
  return std::nullopt;
}

std::optional<std::vector<ResolvedRatio>> ResolveRatios(const Layout& layout,
                                                        const std::vector<RatioRow>& ratios,
                                                        std::string& error) {
  std::vector<ResolvedRatio> out;
  std::set<std::string_view> names;
  for (const RatioRow& row : ratios) {
    const std::string where = "ratio \"" + std::string(row.name) + "\": ";
    if (row.name.empty() || !names.insert(row.name).second) {
      error = where + "the name is empty or used twice";
      return std::nullopt;
    }
    auto timed = [&](std::string_view key) -> std::optional<size_t> {
      std::optional<size_t> i = layout.Find(key);
      if (!i) {
        error = where + "no row has the key \"" + std::string(key) + "\"";
      } else if (!layout.series()[*i].timed()) {
        error = where + "row \"" + std::string(key) + "\" has no time";
        i.reset();
      }
      return i;
    };
    ResolvedRatio r{.row = &row};
    std::optional<size_t> numerator = timed(row.numerator);
    if (!numerator) return std::nullopt;
    r.numerator = *numerator;
    // The best peer depends on measured times, so the denominator stays empty here and the report
    // picks the row later. A routine without peers is refused now because that choice needs at
    // least one.
    if (row.denominator == kBestPeer) {
      const Series& s = layout.series()[r.numerator];
      if (s.kind != SeriesKind::kOurs || layout.groups()[s.routine].peers.empty()) {
        error = where + "\"" + std::string(row.numerator) +
                "\" is not a routine with peers, so it has no best peer";
        return std::nullopt;
      }
    } else {
      r.denominator = timed(row.denominator);
      if (!r.denominator) return std::nullopt;
    }
    out.push_back(r);
  }
  return out;
}

}  // namespace bench
