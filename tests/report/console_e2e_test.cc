// The report on a Windows console, under Wine. Started on a terminal, a Wine
// program's standard handles are a console that Wine draws on the terminal:
// the text reaches it as characters only if the program writes characters. A
// console shows bytes through its code page (437 or 1252, seldom UTF-8), so a
// pattern of Cyrillic letters echoed as UTF-8 bytes would come out as other
// letters. The file and pipe side, the bytes unchanged, is what every other
// suite compares.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace {

// Runs `argv` on a new terminal, wide enough that no line wraps, and returns
// what was drawn on it, with the terminal's control sequences taken out (a
// cursor step forward reads as the blank it stands for) and lines ending in
// "\n" alone.
std::string RunOnTerminal(const std::vector<std::string>& argv,
                          const std::vector<std::string>& environment = {}) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  winsize size{};
  size.ws_row = 50;
  size.ws_col = 400;
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
  if (child < 0) {
    ADD_FAILURE() << "forkpty failed";
    return "";
  }
  if (child == 0) {
    for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
    execv(args[0], args.data());
    _exit(127);
  }
  std::string drawn;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    pollfd p{terminal, POLLIN, 0};
    if (poll(&p, 1, 1000) < 0 || std::chrono::steady_clock::now() > until) break;
    if ((p.revents & (POLLIN | POLLHUP)) == 0) continue;
    char buffer[4096];
    const ssize_t n = read(terminal, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the last writer is gone
    drawn.append(buffer, static_cast<std::size_t>(n));
  }
  close(terminal);
  int status = 0;
  waitpid(child, &status, 0);
  drawn = std::regex_replace(drawn, std::regex("\x1b\\[1?C"), " ");
  drawn = std::regex_replace(drawn, std::regex("\x1b\\[[0-9;?]*[A-Za-z]|\x1b\\][^\x07]*\x07"), "");
  return std::regex_replace(drawn, std::regex("\r"), "");
}

// The complaint about a bad pattern echoes the pattern, on standard error.
constexpr char kPattern[] = "-test.run=\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82(";  // Тест(
constexpr char kEcho[] = "(\"\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82(\")";

TEST(Console, ShowsTheReportAsCharactersWhateverTheCodePage) {
  const char* wine = std::getenv("CH11_E2E_LAUNCHER");
  ASSERT_TRUE(wine != nullptr && *wine != '\0') << "runs a Windows program under Wine";
  // The console's own code page first, then each one forced by the shell.
  std::string drawn = RunOnTerminal({wine, CH11_TEST_EXE, kPattern});
  EXPECT_NE(drawn.find(kEcho), std::string::npos) << drawn;
  for (const char* code_page : {"437", "1252", "65001"}) {
    drawn = RunOnTerminal(
        {wine, "cmd", "/c",
         std::string("chcp ") + code_page + " >nul & " + CH11_TEST_EXE_DOS + " " + kPattern});
    EXPECT_NE(drawn.find(kEcho), std::string::npos) << "code page " << code_page << ": " << drawn;
  }
}

// The crash and time-out reports write past the C library, through fixed
// storage: the panic line of a limit in microseconds carries a "µ".
TEST(Console, ShowsTheTimeOutReportAsCharacters) {
  const char* wine = std::getenv("CH11_E2E_LAUNCHER");
  ASSERT_TRUE(wine != nullptr && *wine != '\0') << "runs a Windows program under Wine";
  const std::string drawn = RunOnTerminal(
      {wine, "cmd", "/c",
       std::string("chcp 437 >nul & ") + FAULTS_FIXTURE_DOS + " -test.timeout=300\xC2\xB5s"},
      {"CH11_FIXTURE_FAULT=hang"});
  EXPECT_NE(drawn.find("panic: test timed out after 300\xC2\xB5s\n"), std::string::npos) << drawn;
}

}  // namespace
