// The text form of a span of time, as the help listing and the messages write it.

#pragma once

#include <cstdint>
#include <string>

namespace runner {

// Hours, minutes and seconds, largest unit first, without leading zero units: "1h0m0s", "1m30s",
// "1.5s". Spans under one second use one of "ms", "µs" or "ns" ("500ms", "1.5µs"); zero is "0s";
// fractions carry no trailing zeros. Every int64 value, INT64_MIN included, has a form.
std::string DurationText(int64_t nanoseconds);

}  // namespace runner
