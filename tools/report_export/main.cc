// report_export [--tee] [--junit FILE] [--json FILE] [--json-bigger FILE] [--package PATH]
// [REPORT]: reads a test executable's report and writes its results for CI dashboards. Its status
// says how the run went, so a pipeline fails without pipefail.
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/report_export/formats.h"
#include "tools/report_reader/report_reader.h"

namespace {

// These three values are the whole contract with the pipeline, and 2 outranks 1: a run with one
// failed package and one aborted package ends with 2, as does a run whose results could not be
// written.
constexpr int kPassed = 0;
constexpr int kFailed = 1;
constexpr int kAbortedOrBad = 2;

// Holds literal braces, so it must reach fmt as an argument to "{}"; as the format string itself,
// {"name", ...} would be parsed as a replacement field.
constexpr char kUsage[] =
    "usage: report_export [--tee] [--junit FILE] [--json FILE] [--json-bigger FILE]\n"
    "                     [--package PATH] [REPORT]\n"
    "\n"
    "Reads the report of a test executable (verbose or not; standard error may be\n"
    "merged in) from REPORT, or from standard input when REPORT is missing or -, and\n"
    "writes its results for CI.\n"
    "\n"
    "  --junit FILE    the test results as JUnit XML: a testsuite per package, a\n"
    "                  testcase per test result line and per benchmark measurement\n"
    "  --json FILE     every benchmark figure that is better smaller (time, memory,\n"
    "                  figures per op) as {\"name\", \"unit\", \"value\", \"extra\"}\n"
    "  --json-bigger FILE\n"
    "                  the same for every figure per second (MB/s, items/s), which\n"
    "                  is better bigger\n"
    "  --tee           copy the input to standard output unchanged as it is read\n"
    "  --package PATH  the package path for a report that names none (default: unnamed)\n"
    "  -h, --help      print this help\n"
    "\n"
    "Exit status: 0 when the report ends in PASS, 1 when it ends in FAIL, 2 when\n"
    "the run aborted (no summary line) or the input or an output file is bad.\n";

// Hands back the status so that main can report and leave in one return statement. The text goes
// to standard error, since standard output may be carrying the teed report.
int UsageError(std::string_view message) {
  fmt::print(stderr, "report_export: {}\n{}", message, kUsage);
  return kAbortedOrBad;
}

// An output path without a value means that output was not asked for. An input of "-" stands for
// standard input, which is also the default.
struct Arguments {
  bool tee = false;
  std::optional<std::string> junit_path, json_path, json_bigger_path;
  std::string input = "-";
  report_export::Naming naming;
};

// Writes all of `data`; false when the descriptor failed.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // write may take less than it was given, to a pipe for instance: of 65536 bytes it may accept
    // 4096, and the next round offers the remaining 61440 from the advanced pointer.
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as failure too, because retrying without progress could loop for ever.
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads all of `fd`, copying each piece to standard output as it arrives when
// teeing. A standard output that fails stops the copy, not the reading: the
// program upstream must not be stopped by a broken pipe before its run ends.
bool ReadInput(int fd, bool tee, std::string& text, std::string& error, bool& tee_failed) {
  char buffer[1 << 16];
  while (true) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      return false;
    }
    if (n == 0) return true;
    text.append(buffer, static_cast<std::size_t>(n));
    // Once a write has failed, the flag skips all later ones, so the copy ends at one point
    // instead of resuming with a gap.
    if (tee && !tee_failed && !WriteAll(STDOUT_FILENO, buffer, static_cast<std::size_t>(n))) {
      tee_failed = true;
      error = std::strerror(errno);
    }
  }
}

// A file written whole beside its destination, renamed into place only once
// every output is complete, so that no reader ever sees half of one.
struct PendingFile {
  // `temporary` is `path` plus a suffix, hence in the same directory and file system, which rename
  // needs to replace the destination in one step.
  std::string path, temporary;
};

// Fills `pending` only on success. On failure it has already printed the reason and removed its
// temporary file, so the caller has nothing to clean up.
bool WriteTemporary(const std::string& path, const std::string& text, PendingFile& pending) {
  std::string temporary = path + ".XXXXXX";
  // mkstemp overwrites the six X's in place, so from here on `temporary` holds the real file name.
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    fmt::print(stderr, "report_export: {}: cannot create: {}\n", path, std::strerror(errno));
    return false;
  }
  // mkstemp makes the file private; the result is for whoever reads the build.
  const mode_t mask = umask(0);
  // The mask can be read only by setting it, so it is put back at once. With a mask of 022 the
  // file gets 0666 & ~022 = 0644, the mode an ordinary create would give.
  umask(mask);
  const bool written = fchmod(fd, 0666 & ~mask) == 0 && WriteAll(fd, text.data(), text.size());
  const int saved = errno;
  // close comes first in the condition so that it runs whether or not the write worked. Its own
  // result counts because some file systems report a write error only then; `saved` keeps the
  // earlier errno from being overwritten by it.
  if (close(fd) != 0 || !written) {
    fmt::print(stderr, "report_export: {}: cannot write: {}\n", path,
               std::strerror(written ? errno : saved));
    unlink(temporary.c_str());
    return false;
  }
  pending = PendingFile{path, std::move(temporary)};
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  std::vector<std::string> inputs;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Call only after `is` has matched the option. "--junit out.xml" takes the next argument and
    // advances `i` past it, even if it begins with a dash; "--junit=out.xml" takes what follows
    // position 7. No value comes back when the option is the last argument.
    auto value = [&](std::string_view option) -> std::optional<std::string> {
      if (arg == option) {
        if (i + 1 == argc) return std::nullopt;
        return std::string(argv[++i]);
      }
      return std::string(arg.substr(option.size() + 1));
    };
    // Requires '=' right after the name, so "--json-bigger=x" does not pass for "--json": the
    // character at position 6 is '-'.
    auto is = [&](std::string_view option) {
      return arg == option ||
             (arg.starts_with(option) && arg.size() > option.size() && arg[option.size()] == '=');
    };
    if (options_done || arg == "-" || !arg.starts_with("-")) {
      inputs.emplace_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "-h" || arg == "--help") {
      fmt::print("{}", kUsage);
      return 0;
    } else if (arg == "--tee") {
      args.tee = true;
    } else if (is("--junit") || is("--json") || is("--json-bigger") || is("--package")) {
      // Without '=' find gives npos and substr keeps the whole argument, so both spellings compare
      // equal below.
      const std::string_view option = arg.substr(0, arg.find('='));
      std::optional<std::string> v = value(option);
      if (!v || v->empty()) return UsageError(fmt::format("{} needs a value", option));
      if (option == "--junit") args.junit_path = *v;
      if (option == "--json") args.json_path = *v;
      if (option == "--json-bigger") args.json_bigger_path = *v;
      if (option == "--package") args.naming.default_package = *v;
    } else {
      return UsageError(fmt::format("unknown option {}", arg));
    }
  }
  if (inputs.size() > 1) return UsageError("expected at most one report");
  if (!inputs.empty()) args.input = inputs[0];
  // Each output is renamed onto its path in turn, so with equal paths the later one would replace
  // the earlier.
  if (args.junit_path && args.json_path && *args.junit_path == *args.json_path) {
    return UsageError("--junit and --json name the same file");
  }
  if (args.json_bigger_path && ((args.junit_path && *args.junit_path == *args.json_bigger_path) ||
                                (args.json_path && *args.json_path == *args.json_bigger_path))) {
    return UsageError("--json-bigger names the same file as another output");
  }

  // A reader that goes away must show as a failed write, not end the process.
  signal(SIGPIPE, SIG_IGN);

  const bool from_stdin = args.input == "-";
  const std::string input_name = from_stdin ? "standard input" : args.input;
  const int fd = from_stdin ? STDIN_FILENO : open(args.input.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    fmt::print(stderr, "report_export: {}: cannot open: {}\n", input_name, std::strerror(errno));
    return kAbortedOrBad;
  }
  std::string text, error;
  bool tee_failed = false;
  const bool read = ReadInput(fd, args.tee, text, error, tee_failed);
  if (!from_stdin) close(fd);
  if (!read) {
    fmt::print(stderr, "report_export: {}: cannot read: {}\n", input_name, error);
    return kAbortedOrBad;
  }
  // Not fatal yet: the result files are still written from the text read, and the status becomes 2
  // afterwards.
  if (tee_failed) {
    fmt::print(stderr, "report_export: cannot write standard output: {}\n", error);
  }

  report_reader::ParsedReport parsed = report_reader::ReadReport(text);
  if (parsed.error) {
    if (parsed.error->line == 0) {
      fmt::print(stderr, "report_export: {}: {}\n", input_name, parsed.error->message);
    } else {
      fmt::print(stderr, "report_export: {}:{}: {}\n", input_name, parsed.error->line,
                 parsed.error->message);
    }
    return kAbortedOrBad;
  }

  std::vector<PendingFile> pending;
  bool written = true;
  // After the first failure `written` stays false and later outputs are not even started. The
  // content is formatted by the caller either way, whether or not its path was given.
  auto stage = [&](const std::optional<std::string>& path, const std::string& content) {
    PendingFile file;
    if (path && written && (written = WriteTemporary(*path, content, file))) {
      pending.push_back(std::move(file));
    }
  };
  stage(args.junit_path, report_export::FormatJunit(parsed.report, args.naming));
  stage(args.json_path, report_export::FormatBenchmarkJson(parsed.report, args.naming));
  stage(args.json_bigger_path, report_export::FormatBenchmarkJson(parsed.report, args.naming,
                                                                  report_export::Better::kBigger));
  // Renaming starts only when every requested output was staged; otherwise this loop just deletes
  // the temporaries. If a rename fails, files already renamed stay and the rest are dropped.
  for (const PendingFile& file : pending) {
    if (written && rename(file.temporary.c_str(), file.path.c_str()) != 0) {
      fmt::print(stderr, "report_export: {}: cannot write: {}\n", file.path, std::strerror(errno));
      written = false;
    }
    unlink(file.temporary.c_str());  // left only when it was not renamed
  }
  if (!written || tee_failed) return kAbortedOrBad;

  int status = kPassed;
  // Reached after the files are in place, so a failed or aborted run still has its results
  // exported. A failure is remembered while the loop goes on: FAIL then PASS gives 1, but an
  // aborted package anywhere gives 2.
  for (const report_reader::Package& p : parsed.report.packages) {
    if (p.ending == report_reader::Ending::kAborted) {
      fmt::print(stderr, "report_export: {}: {}\n", input_name,
                 "the report ended without a summary line: the run aborted, or its output was cut "
                 "off");
      return kAbortedOrBad;
    }
    if (p.ending == report_reader::Ending::kFail) status = kFailed;
  }
  return status;
}
