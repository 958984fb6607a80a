#include "tests/support/harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace harness {
namespace {

// What lets a privileged process pass over a file's mode bits and owner.
constexpr int kPermissionOverrides[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};
constexpr char kCannotDrop[] = "cannot drop the capabilities that pass over file permissions\n";

// In the child, between fork and exec: system calls only. For root, exec
// grants the whole bounding set afresh, so the overrides must leave it as well
// as the sets the process holds; without root, exec grants only what the
// inheritable and ambient sets carry over, and lowering the inheritable set
// lowers the ambient one too.
bool DropPermissionOverrides() {
  const bool root = getuid() == 0 || geteuid() == 0;
  for (int cap : kPermissionOverrides) {
    if (prctl(PR_CAPBSET_READ, cap, 0, 0, 0) == 1 && prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 &&
        root) {
      return false;
    }
  }
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, sets) != 0) return false;
  for (int cap : kPermissionOverrides) {
    __user_cap_data_struct& set = sets[CAP_TO_INDEX(cap)];
    set.effective &= ~CAP_TO_MASK(cap);
    set.permitted &= ~CAP_TO_MASK(cap);
    set.inheritable &= ~CAP_TO_MASK(cap);
  }
  return syscall(SYS_capset, &header, sets) == 0;
}

// Reads both pipes to their end, whichever the program writes first, so
// neither can fill up and stall it.
void Drain(int out_fd, int err_fd, Outcome& outcome, bool out_late) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&outcome.out, &outcome.err};
  int open_fds = 0;
  for (pollfd& p : fds) open_fds += p.fd >= 0;
  while (open_fds > 0) {
    // A negative descriptor is left out of the poll: standard output waits
    // for the panic line, or for standard error's end.
    const bool hold_out =
        out_late && fds[1].fd >= 0 && outcome.err.find("panic: ") == std::string::npos;
    if (hold_out && fds[0].fd >= 0) fds[0].fd = -fds[0].fd - 1;
    if (!hold_out && fds[0].fd < -1) fds[0].fd = -fds[0].fd - 1;
    if (poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
}

}  // namespace

Outcome RunProgram(const std::string& program, const std::vector<std::string>& args) {
  return RunProgram(program, args, Launch{});
}

Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                   const Launch& launch) {
  // Everything the child needs is made before fork: after it, only calls that
  // are safe in a copy of a threaded process are made.
  std::vector<std::string> argv;
  if (const char* launcher = std::getenv("CH11_E2E_LAUNCHER");
      launcher && *launcher && !launch.native) {
    argv.push_back(launcher);
  }
  // A Windows program's standard output is taken away by a Windows parent:
  // Wine needs descriptor 1 while it starts, and opens its own files on it
  // when it is closed. The output launcher's own standard output is the pipe,
  // which stays empty.
  Launch::Output output = launch.output;
#ifdef CH11_E2E_OUTPUT_LAUNCHER
  if (output != Launch::Output::kPipe || launch.code_units) {
    argv.push_back(CH11_E2E_OUTPUT_LAUNCHER);
    argv.push_back(output == Launch::Output::kClosed       ? "closed"
                   : output == Launch::Output::kFullDevice ? "full"
                   : output == Launch::Output::kBrokenPipe ? "broken-pipe"
                                                           : "pipe");
    output = Launch::Output::kPipe;
  }
#endif
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  std::vector<std::string> env_storage = launch.environment;
  std::vector<char*> cenv;
  for (char** e = environ; *e != nullptr; ++e) cenv.push_back(*e);
  for (std::string& e : env_storage) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  if (output == Launch::Output::kBrokenPipe) {
    close(out_pipe[0]);
    out_pipe[0] = -1;
  }
  const int full_fd =
      output == Launch::Output::kFullDevice ? open("/dev/full", O_WRONLY | O_CLOEXEC) : -1;

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    switch (output) {
      case Launch::Output::kClosed:
        close(1);
        break;
      case Launch::Output::kFullDevice:
        dup2(full_fd, 1);
        break;
      default:
        dup2(out_pipe[1], 1);
        break;
    }
    dup2(err_pipe[1], 2);
    if (launch.permissions_hold && !DropPermissionOverrides()) {
      // A run that could still pass over permissions would prove nothing.
      [[maybe_unused]] const ssize_t said = write(2, kCannotDrop, sizeof kCannotDrop - 1);
      _exit(126);
    }
    execvpe(cargv[0], cargv.data(), cenv.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (full_fd >= 0) close(full_fd);

  Outcome outcome;
  Drain(out_pipe[0], err_pipe[0], outcome, launch.output == Launch::Output::kDrainedLate);
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  if (outcome.status == 127 && outcome.out.empty() && outcome.err.empty()) {
    throw std::runtime_error("cannot start " + argv[0]);
  }
  if (outcome.status == 126 && outcome.err == kCannotDrop) {
    throw std::runtime_error("cannot start " + argv[0] + ": " + kCannotDrop);
  }
  return outcome;
}

std::string MaskVarying(const std::string& text) {
  static const std::regex duration(R"(\(\d+\.\d\ds\)$)", std::regex::multiline);
  static const std::regex processor("^cpu: .*$", std::regex::multiline);
  // "%8d" for N, the time column in one of its fixed-width formats, "%8d"
  // memory columns. A clock with coarse ticks (Windows under Wine counts in
  // 100 ns) can read zero for a few passes of add; the line then rightly has
  // no time column.
  static const std::regex time(R"(^(Benchmark[^\t\n]*\t *\d+)(\t *\d+(\.\d+)? ns/op)?)",
                               std::regex::multiline);
  static const std::regex memory(
      R"(\t( {7}\d| {6}\d\d| {5}\d{3}| {4}\d{4}| {3}\d{5}| {2}\d{6}| \d{7}|\d{8,}) B/op)"
      R"(\t( {7}\d| {6}\d\d| {5}\d{3}| *\d{4,}) allocs/op)");
  std::string masked = std::regex_replace(text, duration, "(D.DDs)");
  masked = std::regex_replace(masked, processor, "cpu: C");
  masked = std::regex_replace(masked, time, "$1\tT ns/op");
  return std::regex_replace(masked, memory, "\tM B/op\tM allocs/op");
}

int LineOf(const std::string& path, std::string_view text) {
  std::ifstream source(path);
  EXPECT_TRUE(source.is_open()) << "cannot read " << path;
  std::string line;
  int found = 0;
  for (int n = 1; std::getline(source, line); ++n) {
    if (line.find(text) == std::string::npos) continue;
    EXPECT_EQ(found, 0) << "\"" << text << "\" is on more than one line of " << path;
    found = n;
  }
  EXPECT_NE(found, 0) << "\"" << text << "\" is not in " << path;
  return found;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ch11-e2e-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace harness
