/*
 * Starts a program with posix_spawn, waits for it to end and reports how it went; also reads back
 * this process's own command line and resets fault signals. A run goes through three stages:
 * argument and environment arrays are built, the child is spawned with its streams redirected, and
 * it is then reaped, by a blocking wait or by polling against a monotonic deadline. Spawn and wait
 * failures come back as text in the outcome.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

#include "runner/platform/process/spawn.h"

extern char** environ;

namespace runner::platform {

std::vector<std::string> OwnArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all, start, end - start);
    // Stepping over the terminator keeps empty arguments: "a\0\0b\0" gives "a", "" and "b", and
    // the last NUL adds nothing.
    start = end + 1;
  }
  return args;
}

namespace {

void SleepMs(int ms) {
  timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  // An interrupted nanosleep stores the time left in ts, so the retry sleeps only the remainder.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

// The link resolves in the child before its exec, when it still names the same executable as here.
std::string OwnExecutablePath() { return "/proc/self/exe"; }

ChildOutcome RunChildProcess(const std::string& program, const std::vector<std::string>& argv,
                             const std::vector<std::string>& extra_environment,
                             const std::string& output_path, int64_t timeout_ms) {
  ChildOutcome outcome;
  std::vector<char*> arg_pointers;
  // The pointers borrow the caller's strings, which must stay unchanged until posix_spawn returns.
  for (const std::string& a : argv) arg_pointers.push_back(const_cast<char*>(a.c_str()));
  arg_pointers.push_back(nullptr);
  std::vector<char*> env_pointers;
  // A variable given here replaces one of the same name this process has.
  auto replaced = [&](std::string_view entry) {
    const std::string_view name = entry.substr(0, entry.find('='));
    for (const std::string& e : extra_environment) {
      // For PATH=/bin the name is PATH: PATH=/x replaces it, while PATHEXT=1 does not, having E
      // where the equals sign must be.
      if (e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=') {
        return true;
      }
    }
    return false;
  };
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (!replaced(*e)) env_pointers.push_back(*e);
  }
  for (const std::string& e : extra_environment)
    env_pointers.push_back(const_cast<char*>(e.c_str()));
  env_pointers.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // Actions run in the order added, so descriptor 1 is already the output file; sharing its offset
  // keeps the two streams from overwriting each other.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // Nothing blocked, whatever the spawning thread blocks; the child stays in
  // its parent's process group, so that an interrupt from the terminal stops
  // both.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, arg_pointers.data(),
                       env_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    outcome.error = std::strerror(rc);
    return outcome;
  }
  outcome.started = true;

  // A negative timeout means no limit and a blocking wait; otherwise the child is polled about
  // every 20 ms, so a time-out may be noticed that much late.
  const int64_t deadline = timeout_ms < 0 ? -1 : NowMs() + timeout_ms;
  int wait_status = 0;
  for (;;) {
    pid_t done = waitpid(pid, &wait_status, deadline < 0 ? 0 : WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      outcome.error = std::strerror(errno);
      return outcome;
    }
    if (done == 0) {
      if (NowMs() >= deadline) {
        outcome.timed_out = true;
        kill(pid, SIGKILL);
        // This wait reaps the killed child. One that exited just before the kill still reports its
        // own exit status, with timed_out set as well.
        while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
        }
        break;
      }
      SleepMs(20);
    }
  }
  if (WIFEXITED(wait_status)) {
    outcome.exited = true;
    outcome.status = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    // With exited left unset, status holds the signal number, such as 9 after SIGKILL.
    outcome.status = WTERMSIG(wait_status);
  }
  return outcome;
}

void RestoreDefaultFaultSignals() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int signo : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(signo, &action, nullptr);
}

}  // namespace runner::platform
