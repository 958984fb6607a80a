// The order shuffle: one seed always gives one order, on every build. The
// generator is fully specified (64-bit Mersenne Twister) and the permutation is
// our own Fisher-Yates, because the standard library's shuffle may differ
// between implementations.
#pragma once

#include <cstdint>
#include <random>
#include <span>
#include <utility>

namespace runner {

class Shuffler {
 public:
  explicit Shuffler(int64_t seed) : engine_(static_cast<uint64_t>(seed)) {}

  template <typename T>
  void Permute(std::span<T> items) {
    for (std::size_t i = items.size(); i > 1; --i) {
      std::size_t j = static_cast<std::size_t>(engine_() % i);
      std::swap(items[i - 1], items[j]);
    }
  }

 private:
  std::mt19937_64 engine_;
};

}  // namespace runner
