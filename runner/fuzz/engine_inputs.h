// What the fuzzing engine decides without running anything: the name of the
// file an input is stored in, how a failing input is made smaller, and the
// command line of a worker.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace runner::internal {

// The name of the file an input is stored under: the lower-case hex of a
// 64-bit FNV-1a hash of its bytes, 16 digits. Stable across builds and
// systems, so the same input always lands in the same file.
std::string StoredInputName(std::string_view bytes);

// Shrinks `failing` while `fails` still holds for the smaller input: removes
// chunks of halving sizes, down to single bytes, keeping each removal that
// still fails. `fails` is asked about each candidate before it is tried (it may
// record it first); `go_on` is asked before each candidate and ends the search
// when false. Returns the smallest failing input found (at worst `failing`).
std::string MinimizeInput(std::string failing, const std::function<bool(const std::string&)>& fails,
                          const std::function<bool()>& go_on);

// The arguments a worker is started with: the program, -test.fuzzworker, then
// this process's own options (`own`, the program first) without those that
// name the run's files (profiles, trace, test log, coverage), which the parent
// writes and a worker writing the same paths would garble. The flag comes
// first because options end at the first argument that is not one.
std::vector<std::string> WorkerArguments(const std::vector<std::string>& own);

}  // namespace runner::internal
