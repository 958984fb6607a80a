// bench_diff OLD NEW [--svg FILE]: compares two benchmark reports of a test
// executable and says which figures moved, by how much, and whether the move
// stands out from the noise.
#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/bench_diff/compare.h"
#include "tools/bench_diff/report.h"
#include "tools/bench_diff/svg.h"
#include "tools/bench_diff/table.h"

namespace {

// Exit status for bad usage, unreadable input and failed output alike. A completed comparison
// exits with 0 whatever its verdicts are.
constexpr int kUsageOrInputError = 2;

constexpr char kUsage[] =
    "usage: bench_diff [--svg FILE] OLD NEW\n"
    "\n"
    "Compares two benchmark reports (the standard output of a test executable run\n"
    "with -test.bench, best with -test.count=10 and -test.benchmem) and prints, for\n"
    "each benchmark and figure, the median and spread on each side, the change and\n"
    "the p-value of a two-sided Mann-Whitney U test.\n"
    "\n"
    "  --svg FILE  also write the comparison as an SVG chart to FILE\n"
    "  -h, --help  print this help\n";

struct Arguments {
  std::string old_path, new_path;
  std::optional<std::string> svg_path;
};

// Returns the exit status, so that main can report the problem and leave in one statement.
int UsageError(std::string_view message) {
  fmt::print(stderr, "bench_diff: {}\n{}", message, kUsage);
  return kUsageOrInputError;
}

// Returns the whole file, or nullopt with the reason in error, which is left alone on success. An
// empty file gives an empty string, not a failure.
std::optional<std::string> ReadFile(const std::string& path, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    error = fmt::format("{}: cannot open: {}", path, std::strerror(errno));
    return std::nullopt;
  }
  std::string text;
  char buffer[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
  // fread returns 0 both at the end of the file and on an error, so ferror has to tell them apart
  // while f is still open. errno is saved because fclose may overwrite it.
  const bool failed = std::ferror(f) != 0;
  const int saved = errno;
  std::fclose(f);
  if (failed) {
    error = fmt::format("{}: cannot read: {}", path, std::strerror(saved));
    return std::nullopt;
  }
  return text;
}

// Prints its own message on failure, so the caller only has to stop.
std::optional<bench_diff::Report> Load(const std::string& path) {
  std::string error;
  std::optional<std::string> text = ReadFile(path, error);
  if (!text) {
    fmt::print(stderr, "bench_diff: {}\n", error);
    return std::nullopt;
  }
  bench_diff::ParsedReport parsed = bench_diff::ParseReport(*text);
  if (parsed.error) {
    if (parsed.error->line == 0) {
      fmt::print(stderr, "bench_diff: {}: {}\n", path, parsed.error->message);
    } else {
      fmt::print(stderr, "bench_diff: {}:{}: {}\n", path, parsed.error->line,
                 parsed.error->message);
    }
    return std::nullopt;
  }
  // The report is a member of a local, which a plain return would copy rather than move.
  return std::move(parsed.report);
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    fmt::print(stderr, "bench_diff: {}: cannot create: {}\n", path, std::strerror(errno));
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  const int saved = errno;
  // fclose writes out what is still buffered, so a full disk may show up only here. It stands
  // first in the condition so that the file is closed even after a short write. The message takes
  // errno from whichever call failed.
  if (std::fclose(f) != 0 || !written) {
    fmt::print(stderr, "bench_diff: {}: cannot write: {}\n", path,
               std::strerror(written ? errno : saved));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  std::vector<std::string> files;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (!options_done && (arg == "-h" || arg == "--help")) {
      fmt::print("{}", kUsage);
      return 0;
    }
    // Everything after "--" is a file name, which lets a report's name begin with a dash.
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && arg == "--svg") {
      if (i + 1 == argc) return UsageError("--svg needs a file name");
      // Takes the next argument as it is, even one that starts with a dash, and steps past it.
      args.svg_path = argv[++i];
    } else if (!options_done && arg.starts_with("--svg=")) {
      args.svg_path = std::string(arg.substr(6));
      if (args.svg_path->empty()) return UsageError("--svg needs a file name");
    } else if (!options_done && arg.size() > 1 && arg.starts_with("-")) {
      return UsageError(fmt::format("unknown option {}", arg));
    } else {
      // A lone "-" ends up here too and is opened as a file of that name, not as standard input.
      // Options may stand before, between or after the files.
      files.emplace_back(arg);
    }
  }
  if (files.size() != 2) {
    return UsageError(fmt::format("expected two reports, OLD and NEW, got {}", files.size()));
  }
  args.old_path = files[0];
  args.new_path = files[1];

  std::optional<bench_diff::Report> old_report = Load(args.old_path);
  if (!old_report) return kUsageOrInputError;
  std::optional<bench_diff::Report> new_report = Load(args.new_path);
  if (!new_report) return kUsageOrInputError;

  const std::vector<bench_diff::Table> tables = bench_diff::Compare(*old_report, *new_report);
  const std::string text = bench_diff::FormatTables(tables, args.old_path, args.new_path);
  // stdout may be buffered, so without the flush a failed write could go unnoticed and the program
  // would still return 0.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    fmt::print(stderr, "bench_diff: cannot write standard output: {}\n", std::strerror(errno));
    return kUsageOrInputError;
  }
  // The chart comes last and is rendered only on request. If it cannot be written the table has
  // already been printed, but the exit status still reports the failure.
  if (args.svg_path &&
      !WriteFile(*args.svg_path, bench_diff::RenderChart(tables, args.old_path, args.new_path))) {
    return kUsageOrInputError;
  }
  return 0;
}
