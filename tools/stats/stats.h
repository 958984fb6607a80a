// The figures that both benchmark comparisons print: a list of samples as its
// median, lowest and highest with one spread, and the geometric mean of many
// ratios.
#pragma once

#include <cstddef>
#include <span>

namespace stats {

struct Summary {
  double median = 0;
  double min = 0;
  double max = 0;
  std::size_t count = 0;
};

// The samples need not be sorted; an empty span gives a summary of count 0.
// With an even count the median is the mean of the middle two.
Summary Summarize(std::span<const double> samples);

// The spread: the larger distance from the median to the lowest or the
// highest sample, as a percentage of the median, so that every sample lies
// within the median plus or minus the spread. 0 when all samples are equal;
// infinite when the median is 0 and the samples are not all 0.
double SpreadPercent(const Summary& s);

// The geometric mean of positive values; 0 for none.
double GeometricMean(std::span<const double> values);

}  // namespace stats
