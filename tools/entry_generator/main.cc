// runner_entry_generator (--output FILE | --list) SOURCE...: finds the tests,
// benchmarks and fuzz targets that a package's sources define, and writes the
// entry of its test executable to FILE, or lists their names. FILE is left
// untouched when it holds that entry already, so a build does not recompile and
// relink for nothing.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/entry_generator/finder.h"
#include "tools/entry_generator/writer.h"

namespace {

// Exit status for work that could not be done: a source that cannot be read, a problem the finder
// reports, or output that cannot be written. A malformed command line gives kUsageError instead.
constexpr int kFailed = 1;
constexpr int kUsageError = 2;

constexpr char kUsage[] =
    "usage: runner_entry_generator (--output FILE | --list) SOURCE...\n"
    "\n"
    "Finds the routines that the SOURCEs define (void TestX(runner::TestHandle&),\n"
    "void BenchmarkX(runner::BenchmarkHandle&), void FuzzX(runner::FuzzHandle&)), in\n"
    "the order given, and\n"
    "  --output FILE  writes the test executable's entry that registers them\n"
    "  --list         prints their names, one a line: tests, benchmarks, fuzz targets\n";

// Returns the file's bytes unchanged, binary mode keeping line ends as they are, so WriteIfChanged
// can compare exactly. On failure it returns nullopt and sets `error`. An empty file is no
// failure: inserting nothing sets the fail bit on `text`, while only `in` is checked, so the
// result is an empty string.
std::optional<std::string> ReadFile(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  return std::move(text).str();
}

// Replaces FILE whole through a file beside it, so that a build stopped halfway
// never finds half an entry.
bool WriteIfChanged(const std::string& path, const std::string& content) {
  std::string ignored;
  // An old file that is missing or unreadable counts as changed, so its error is dropped and the
  // write goes ahead.
  if (std::optional<std::string> old = ReadFile(path, ignored); old && *old == content) return true;
  const std::string temporary = path + ".tmp";
  std::FILE* f = std::fopen(temporary.c_str(), "wb");
  bool ok = f != nullptr && std::fwrite(content.data(), 1, content.size(), f) == content.size();
  // Saved at once, because the fclose below may overwrite errno.
  int error = errno;
  // The file is closed even after a failed write. Buffered bytes may reach the disk only here, so
  // a full disk can first show up as a failed close; an earlier error keeps precedence.
  if (f != nullptr && std::fclose(f) != 0 && ok) {
    ok = false;
    error = errno;
  }
  // Reached only once the temporary is complete and closed; until then `path` keeps its old
  // content.
  if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    std::remove(temporary.c_str());
    std::cerr << "runner_entry_generator: write " << path << ": " << std::strerror(error) << "\n";
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> output;
  bool list = false;
  std::vector<std::string> sources;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--output") {
      if (i + 1 == argc) {
        std::cerr << "runner_entry_generator: --output needs a file\n" << kUsage;
        return kUsageError;
      }
      // Takes the next argument as it stands, even one starting with a dash; a repeated --output
      // keeps the last.
      output = argv[++i];
    } else if (arg == "--list") {
      list = true;
    } else if (arg == "-h" || arg == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (arg.starts_with("-")) {
      std::cerr << "runner_entry_generator: unknown option " << arg << "\n" << kUsage;
      return kUsageError;
    } else {
      sources.emplace_back(arg);
    }
  }
  // The two sides are equal when both modes were given (true, true) or neither (false, false), so
  // exactly one mode gets past here.
  if (list == output.has_value() || sources.empty()) {
    std::cerr << kUsage;
    return kUsageError;
  }

  std::vector<entry_generator::SourceText> texts;
  for (const std::string& path : sources) {
    std::string error;
    std::optional<std::string> text = ReadFile(path, error);
    if (!text) {
      std::cerr << "runner_entry_generator: open " << path << ": " << error << "\n";
      return kFailed;
    }
    texts.push_back({path, std::move(*text)});
  }
  const entry_generator::Found found = entry_generator::FindAll(texts);
  // Every problem is printed before giving up, so one run shows them all.
  for (const std::string& problem : found.problems) std::cerr << problem << "\n";
  if (!found.problems.empty()) return kFailed;

  if (list) {
    // Flushed here so that a failed write is visible in the stream's state when the exit status is
    // chosen.
    std::cout << entry_generator::ListNames(found.routines) << std::flush;
    return std::cout ? 0 : kFailed;
  }
  // `output` holds a value here, since the usage check leaves it empty only with --list.
  return WriteIfChanged(*output, entry_generator::WriteEntry(sources, found.routines)) ? 0
                                                                                       : kFailed;
}
