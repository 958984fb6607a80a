/*
 * Collects a target's seeds and its one check, and notes misuse as problems to be read later
 * instead of stopping the routine. Seeds must come before SetCheck, which compares their kinds
 * with the check's. The count of Fuzz calls enforces this: above zero it turns away late seeds and
 * further checks, and at zero it makes Problems report a missing check.
 */
#include "runner/fuzz/fuzz_handle.h"

#include <fmt/format.h>

#include <utility>

namespace runner {

// The handle owns the check through an untyped pointer, so only the function that came with it can
// free it.
FuzzHandle::~FuzzHandle() {
  if (check_ != nullptr) free_check_(check_);
}

void FuzzHandle::AddSeedBytes(std::string bytes, std::string kinds) {
  if (fuzz_calls_ > 0) {
    // Said once, however many seeds come late.
    if (seeds_late_++ == 0) {
      // A seed brings no location of its own, so the problem points at the Fuzz call that was
      // accepted.
      problems_.push_back(
          {fuzz_where_, "AddSeed was called after Fuzz: a target adds its seeds before its check"});
    }
    return;
  }
  seeds_.push_back({std::move(bytes), std::move(kinds)});
}

void FuzzHandle::SetCheck(void* check,
                          void (*run)(void*, TestHandle&, std::span<const std::uint8_t>),
                          void (*free)(void*), std::string kinds, std::source_location where) {
  if (fuzz_calls_++ > 0) {
    // Ownership came with the call, so a refused check is freed here; the first one stays in
    // place.
    free(check);
    problems_.push_back({where, "Fuzz was called again: a target states exactly one check"});
    return;
  }
  check_ = check;
  run_check_ = run;
  free_check_ = free;
  check_kinds_ = std::move(kinds);
  fuzz_where_ = where;
  // Late seeds are never stored, so this single pass covers them all; each mismatch is its own
  // problem, numbered from 0 in the order added.
  for (std::size_t i = 0; i < seeds_.size(); ++i) {
    if (seeds_[i].kinds == check_kinds_) continue;
    problems_.push_back(
        {where, fmt::format("seed#{} holds ({}) but the check takes ({}): a seed's values have "
                            "the check's types, in its order",
                            i, internal::FuzzKindsText(seeds_[i].kinds),
                            internal::FuzzKindsText(check_kinds_))});
  }
}

namespace internal {

std::vector<std::string> FuzzHandleAccess::Seeds(const FuzzHandle& f) {
  std::vector<std::string> seeds;
  for (const FuzzHandle::Seed& seed : f.seeds_) seeds.push_back(seed.bytes);
  return seeds;
}

std::vector<FuzzProblem> FuzzHandleAccess::Problems(const FuzzHandle& f, std::string_view target) {
  std::vector<FuzzProblem> problems;
  if (f.fuzz_calls_ == 0) {
    problems.push_back({std::source_location::current(),
                        fmt::format("{} did not call Fuzz: a target states the check each input "
                                    "must pass with f.Fuzz(check)",
                                    target)});
  }
  for (const FuzzHandle::Problem& p : f.problems_) problems.push_back({p.where, p.text});
  return problems;
}

std::string FuzzKindsText(std::string_view kinds) {
  std::string text;
  while (!kinds.empty()) {
    const std::size_t comma = kinds.find(',');
    const std::string_view kind = kinds.substr(0, comma);
    kinds = comma == std::string_view::npos ? std::string_view() : kinds.substr(comma + 1);
    if (!text.empty()) text += ", ";
    if (kind == "b") {
      text += "bool";
    } else if (kind == "f") {
      text += "float";
    } else if (kind == "d") {
      text += "double";
    } else if (kind == "t") {
      text += "text";
    } else if (kind.size() == 2) {
      // The digit is a width in bytes: "u4" gives 8 * 4 = 32, hence "uint32".
      text += kind[0] == 'u' ? "uint" : "int";
      text += std::to_string(8 * (kind[1] - '0'));
    } else {
      text += kind;
    }
  }
  return text;
}

}  // namespace internal
}  // namespace runner
