// Typed values from a fuzz input's bytes (runner/fuzz.h), and the check as the
// fuzzing engine calls it (runner/run/fuzz_phase.h).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "runner/fuzz.h"
#include "runner/fuzz/stored_inputs.h"
#include "runner/run/fuzz_phase.h"

namespace {

using runner::internal::FuzzEncode;
using runner::internal::FuzzReader;

std::span<const std::uint8_t> BytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Reads the types of `want` from `bytes`, in order, the last as the last.
template <typename... T>
std::tuple<T...> ReadAll(std::string_view bytes) {
  FuzzReader reader(BytesOf(bytes));
  std::size_t index = 0;
  std::tuple<T...> values;
  std::apply([&](T&... v) { ((v = reader.Read<T>(++index == sizeof...(T))), ...); }, values);
  return values;
}

template <typename... T>
void ExpectRoundTrip(const T&... values) {
  const std::string bytes = FuzzEncode(values...);
  EXPECT_EQ(ReadAll<T...>(bytes), std::tuple<T...>(values...)) << testing::PrintToString(bytes);
}

TEST(FuzzValues, WrittenValuesReadBack) {
  constexpr auto i64 = std::numeric_limits<int64_t>::min();
  ExpectRoundTrip(int8_t{-128}, uint8_t{255}, int16_t{-2}, uint16_t{65535});
  ExpectRoundTrip(std::numeric_limits<int32_t>::min(), std::numeric_limits<uint32_t>::max(), i64,
                  std::numeric_limits<uint64_t>::max());
  ExpectRoundTrip(true, false, 1.5, -0.25f, std::numeric_limits<double>::infinity());
  // Texts before the last carry their length; the last takes the rest.
  ExpectRoundTrip(std::string("ab"), std::string(""), std::string_view("a\0b", 3),
                  std::string("last"));
  ExpectRoundTrip(std::string_view(""), 7, std::string_view(""));
  ExpectRoundTrip(std::string("only"));
}

TEST(FuzzValues, TheFormIsLittleEndianWithLengthsBeforeTexts) {
  EXPECT_EQ(FuzzEncode(int32_t{0x01020304}, true, std::string_view("xy"), std::string_view("z")),
            std::string("\x04\x03\x02\x01\x01\x02\x00\x00\x00xyz", 12));
  // One text alone is the raw input, as a check taking the bytes sees it.
  EXPECT_EQ(FuzzEncode(std::string_view("raw")), "raw");
}

// Any input gives values: missing bytes are zeros, a length is cut to what is
// left, a bool is its byte's low bit.
TEST(FuzzValues, ShortAndOddInputsStillGiveValues) {
  using Values = std::tuple<int32_t, std::string_view, bool, std::string>;
  struct Case {
    std::string_view bytes;
    Values want;
  };
  const Case cases[] = {
      {"", {0, "", false, ""}},
      {std::string_view("\x05", 1), {5, "", false, ""}},
      {std::string_view("\x01\x00\x00\x00\xff\x00\x00\x00"
                        "ab",
                        10),
       {1, "ab", false, ""}},
      {std::string_view("\x00\x00\x00\x00\x01\x00\x00\x00xyzw", 12), {0, "x", true, "zw"}},
      {std::string_view("\x00\x00\x00\x00\x00\x00\x00\x00\x02rest", 13), {0, "", false, "rest"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ((ReadAll<int32_t, std::string_view, bool, std::string>(c.bytes)), c.want)
        << testing::PrintToString(std::string(c.bytes));
  }
}

// ---- The check as the engine calls it.

// The lines of PassOrFail's two failures.
constexpr int kStopLine = __LINE__ + 6;
constexpr int kBadLine = kStopLine + 1;

void PassOrFail(runner::FuzzHandle& f) {
  f.AddSeed(std::string_view("seed"));
  f.Fuzz([](runner::TestHandle& t, std::string_view text) {
    if (text == "stop") t.FailAndStopf("stopped on %q", text);
    if (text.starts_with("bad")) t.Failf("bad input %q", text);
    if (text == "parallel") t.RunInParallel();
    if (text == "child") t.RunChild("inner", [](runner::TestHandle& t) { t.Fail(); });
  });
}

void NoCheck(runner::FuzzHandle& f) { f.AddSeed(1); }

TEST(FuzzEngineCheck, PassesFailsAndGivesTheMessages) {
  std::string failure;
  const auto prepared = runner::PrepareForEngine({"FuzzPassOrFail", &PassOrFail}, failure);
  ASSERT_TRUE(prepared.has_value()) << failure;
  EXPECT_EQ(prepared->name, "FuzzPassOrFail");
  EXPECT_EQ(prepared->seeds, std::vector<std::string>{"seed"});

  struct Case {
    std::string_view input;
    bool pass;
    std::string messages;
  };
  const Case cases[] = {
      {"fine", true, ""},
      {"bad one", false,
       "    fuzz_values_test.cc:" + std::to_string(kBadLine) + ": bad input \"bad one\"\n"},
      {"stop", false,
       "    fuzz_values_test.cc:" + std::to_string(kStopLine) + ": stopped on \"stop\"\n"},
      // Nothing else runs beside the check, so it goes on at once.
      {"parallel", true, ""},
      {"child", false, "    --- FAIL: FuzzPassOrFail/inner (D.DDs)\n"},
      // One input's failure does not stay with the next.
      {"fine again", true, ""},
  };
  for (const Case& c : cases) {
    std::string messages = "left from before";
    const bool passed = prepared->check(BytesOf(c.input), messages);
    EXPECT_EQ(passed, c.pass) << c.input;
    if (!c.pass) {
      // Durations vary.
      const std::size_t open = messages.find(" (");
      if (open != std::string::npos)
        messages.replace(open, messages.find(')', open) - open + 1, " (D.DDs)");
      EXPECT_EQ(messages, c.messages) << c.input;
    }
  }
}

TEST(FuzzEngineCheck, ATargetWithoutACheckIsAFailingBlock) {
  std::string failure;
  EXPECT_FALSE(runner::PrepareForEngine({"FuzzNoCheck", &NoCheck}, failure).has_value());
  EXPECT_TRUE(failure.starts_with("--- FAIL: FuzzNoCheck (0.00s)\n    fuzz_handle.cc:")) << failure;
  EXPECT_NE(failure.find("FuzzNoCheck did not call Fuzz"), std::string::npos) << failure;
}

// ---- Stored inputs: a folder that is not there holds none; files are read in
// byte order of their names, folders inside are not inputs, and a file that
// cannot be read says why.
TEST(StoredInputs, ListsFilesInByteOrderAndReadsThem) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(testing::TempDir()) / "stored_inputs_test";
  fs::remove_all(dir);
  fs::create_directories(dir / "folder");
  for (const char* name : {"b", "a", "Z"}) std::ofstream(dir / name) << "in " << name;
  fs::create_symlink(dir / "gone", dir / "link");

  const auto missing = runner::internal::ListStoredInputs((dir / "none").string());
  EXPECT_TRUE(missing.names.empty());
  EXPECT_FALSE(missing.error.has_value());

  const auto list = runner::internal::ListStoredInputs(dir.string());
  EXPECT_EQ(list.names, (std::vector<std::string>{"Z", "a", "b", "link"}));
  EXPECT_FALSE(list.error.has_value()) << *list.error;

  std::string bytes;
  EXPECT_FALSE(runner::internal::ReadStoredInput(dir.string(), "a", bytes).has_value());
  EXPECT_EQ(bytes, "in a");
  EXPECT_EQ(runner::internal::ReadStoredInput(dir.string(), "link", bytes),
            "open " + (dir / "link").string() + ": No such file or directory");
  fs::remove_all(dir);
}

}  // namespace
