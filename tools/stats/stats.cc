/*
 * Takes order statistics from a sorted copy of the samples, derives the relative spread from that
 * summary alone, and averages ratios through their logarithms.
 */
#include "tools/stats/stats.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace stats {

Summary Summarize(std::span<const double> samples) {
  Summary s;
  s.count = samples.size();
  if (samples.empty()) return s;
  std::vector<double> sorted(samples.begin(), samples.end());
  std::sort(sorted.begin(), sorted.end());
  const std::size_t mid = sorted.size() / 2;
  s.median = sorted.size() % 2 == 1 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
  s.min = sorted.front();
  s.max = sorted.back();
  return s;
}

double SpreadPercent(const Summary& s) {
  const double reach = std::max(s.median - s.min, s.max - s.median);
  // Comes before the median test so that all-zero samples give 0, not infinity.
  if (reach == 0) return 0;
  if (s.median == 0) return std::numeric_limits<double>::infinity();
  // Samples 9, 10, 12 reach 2 from the median: 20.
  return reach / std::fabs(s.median) * 100;
}

double GeometricMean(std::span<const double> values) {
  if (values.empty()) return 0;
  double log_sum = 0;
  // Adding logarithms avoids overflow in a long product; 2 and 0.5 cancel to 1.
  for (double v : values) log_sum += std::log(v);
  return std::exp(log_sum / static_cast<double>(values.size()));
}

}  // namespace stats
