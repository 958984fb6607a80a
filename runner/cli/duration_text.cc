/*
 * Turns a nanosecond count into text: the sign is split off first, the magnitude picks the unit,
 * and one helper prints the scaled number with its trimmed fraction.
 */
#include "runner/cli/duration_text.h"

namespace runner {
namespace {

// Appends whole / 10^digits with its fraction trimmed of trailing zeros ("1.5", "2").
void AppendScaled(std::string& out, uint64_t value, int digits) {
  uint64_t scale = 1;
  for (int i = 0; i < digits; ++i) scale *= 10;
  out += std::to_string(value / scale);
  uint64_t fraction = value % scale;
  // Also guards the loop below, which would never end on zero.
  if (fraction == 0) return;
  while (fraction % 10 == 0) fraction /= 10, --digits;
  const std::string fraction_digits = std::to_string(fraction);
  out += '.';
  // Restores leading zeros lost in the number form: 1050 with 3 digits leaves fraction 5 and
  // digits 2, so one zero goes in, giving "1.05".
  out.append(digits - fraction_digits.size(), '0');
  out += fraction_digits;
}

}  // namespace

std::string DurationText(int64_t nanoseconds) {
  if (nanoseconds == 0) return "0s";
  std::string out;
  if (nanoseconds < 0) out += '-';
  // Negating in unsigned arithmetic keeps INT64_MIN representable.
  const uint64_t magnitude =
      nanoseconds < 0 ? 0 - static_cast<uint64_t>(nanoseconds) : static_cast<uint64_t>(nanoseconds);

  constexpr uint64_t kMicrosecond = 1'000, kMillisecond = 1'000'000, kSecond = 1'000'000'000;
  if (magnitude < kMicrosecond) {
    out += std::to_string(magnitude);
    out += "ns";
  } else if (magnitude < kMillisecond) {
    AppendScaled(out, magnitude, 3);
    out += "\u00b5s";
  } else if (magnitude < kSecond) {
    AppendScaled(out, magnitude, 6);
    out += "ms";
  } else {
    const uint64_t whole_seconds = magnitude / kSecond;
    const uint64_t hours = whole_seconds / 3600, minutes = whole_seconds / 60 % 60;
    if (hours > 0) out += std::to_string(hours) + "h";
    if (hours > 0 || minutes > 0) out += std::to_string(minutes) + "m";
    // Joins seconds and the rest in nanoseconds: 3690.5 s leaves 30'500'000'000 here, giving
    // "1h1m30.5s".
    AppendScaled(out, whole_seconds % 60 * kSecond + magnitude % kSecond, 9);
    out += 's';
  }
  return out;
}

}  // namespace runner
