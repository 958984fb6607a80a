/*
 * Builds fault descriptions and a crash report without function names in a RawText. All text goes
 * through RawText::Add, which cuts at the capacity, so the callers do no length checks.
 * AddRawReport writes its panic line through AddFaultError, which takes a signal's words from
 * AddFaultName. These functions append without clearing, so a caller that reuses a buffer clears
 * it first.
 */
#include "runner/crash/fault_text.h"

#include <cstring>

namespace runner::crash {
namespace {

// Null for a kind the table lacks, which sends AddFaultName to the numeric form.
const FaultWords* WordsFor(platform::FaultKind kind) {
  for (const FaultWords& w : kFaultWords) {
    if (w.kind == kind) return &w;
  }
  return nullptr;
}

// Signal numbers are small; the codes of processor exceptions are not.
constexpr uint32_t kLargestSignal = 255;

void AddUnnamed(RawText& text, const platform::FaultRecord& record) {
  // Code 11 gives "signal 11"; 256 gives "exception 0x100".
  if (record.native_code <= kLargestSignal) {
    text.Add("signal ").AddDecimal(record.native_code);
  } else {
    text.Add("exception ").AddHex(record.native_code);
  }
}

}  // namespace

RawText& RawText::Add(std::string_view text) {
  const std::size_t n = text.size() < sizeof text_ - size_ ? text.size() : sizeof text_ - size_;
  // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
  if (n > 0) std::memcpy(text_ + size_, text.data(), n);
  size_ += n;
  return *this;
}

RawText& RawText::AddHex(uintptr_t value) {
  char digits[2 + 2 * sizeof value];
  int i = sizeof digits;
  // Digits come out lowest first, so the buffer fills from its end; testing after the first digit
  // makes zero print as 0x0.
  do {
    digits[--i] = "0123456789abcdef"[value % 16];
    value /= 16;
  } while (value != 0);
  digits[--i] = 'x';
  digits[--i] = '0';
  return Add({digits + i, sizeof digits - i});
}

RawText& RawText::AddPaddedHex(uintptr_t value) {
  char digits[2 + 2 * sizeof value];
  for (int i = sizeof digits - 1; i >= 2; --i, value /= 16)
    digits[i] = "0123456789abcdef"[value % 16];
  digits[0] = '0';
  digits[1] = 'x';
  return Add({digits, sizeof digits});
}

RawText& RawText::AddDecimal(uint64_t value) {
  // The largest 64-bit value, 18446744073709551615, has exactly 20 digits.
  char digits[20];
  int i = sizeof digits;
  do {
    digits[--i] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return Add({digits + i, sizeof digits - i});
}

void AddFaultName(RawText& text, const platform::FaultRecord& record) {
  if (record.kind == platform::FaultKind::kUncaughtException) {
    text.Add("uncaught exception");
  } else if (const FaultWords* w = WordsFor(record.kind)) {
    text.Add("signal ").Add(w->signal).Add(": ").Add(w->words);
  } else {
    AddUnnamed(text, record);
  }
}

void AddFaultError(RawText& text, const platform::FaultRecord& record) {
  if (record.kind == platform::FaultKind::kUncaughtException) {
    // The exception's text stands alone, without the "runtime error: " prefix, and is read no
    // further than its array.
    text.Add({record.exception_text, strnlen(record.exception_text, sizeof record.exception_text)});
    return;
  }
  text.Add("runtime error: ");
  AddFaultName(text, record);
  if (record.has_address) text.Add(" (fault address ").AddHex(record.address).Add(")");
}

void AddRawReport(RawText& text, const platform::FaultRecord& record) {
  text.Add("panic: ");
  AddFaultError(text, record);
  text.Add("\n\nthread \"")
      .Add({record.thread_name, strnlen(record.thread_name, sizeof record.thread_name)})
      .Add("\" (aborted):\n");
  if (record.depth == 0) {
    text.Add("(stack not available)\n");
    return;
  }
  for (int i = 0; i < record.depth; ++i) {
    // Numbers below 10 get a second space so that their addresses line up with those of two-digit
    // frames.
    text.Add("#").AddDecimal(static_cast<uint64_t>(i)).Add(i < 10 ? "  " : " ");
    text.AddPaddedHex(record.pcs[i]).Add("\n");
  }
  if (record.truncated) text.Add("...additional frames elided...\n");
}

}  // namespace runner::crash
