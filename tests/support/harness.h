// What every suite that runs a program needs: starting it with its
// surroundings chosen and capturing what it wrote, masking the figures that
// change from run to run so that output compares whole, finding the source
// lines that messages name, and a fresh directory for what a run writes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace harness {

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal number
};

// Runs `program` with `args` (argv[0] is `program`). The launcher named by the
// environment variable CH11_E2E_LAUNCHER, when set, is put in front, so the same
// cases can run an executable built for another system under an emulator.
Outcome RunProgram(const std::string& program, const std::vector<std::string>& args);

// How a run is started, for the cases that take its surroundings away.
struct Launch {
  enum class Output {
    kPipe,        // captured, as RunProgram does
    kClosed,      // the descriptor is not open at all
    kFullDevice,  // /dev/full: every write fails for want of space
    kBrokenPipe,  // a pipe whose reader is gone before the program starts
    // A pipe whose reader falls behind: it reads nothing of it until standard
    // error has said "panic: " (the program can fill it meanwhile).
    kDrainedLate,
  };
  Output output = Output::kPipe;
  // The program runs as the same user, but without the capabilities that let a
  // privileged user pass over file permissions, so that a file's mode bits hold
  // for it as they do for any user. Unlike switching to another user, it keeps
  // whatever the caller can reach, such as an executable in a private directory.
  // Under Wine the server makes the files, so it must run without them too.
  bool permissions_hold = false;
  std::vector<std::string> environment;  // NAME=VALUE entries added to ours
  // Through the Windows launcher even with the pipe, which reads "{U+XXXX}" in
  // an argument as that UTF-16 code unit (an unpaired surrogate, say).
  bool code_units = false;
  // A program of this machine (a reading tool, say) even when the executables
  // under test run through CH11_E2E_LAUNCHER.
  bool native = false;
};
// `out` stays empty unless standard output is the pipe. A build that defines
// CH11_E2E_OUTPUT_LAUNCHER, the path of tests/support/windows_launcher.cc's
// program, has that program take standard output away from a Windows one.
Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                   const Launch& launch);

// Masks what changes from run to run and machine to machine, so that a report
// compares whole and its layout with it: each test duration "(1.23s)" becomes
// "(D.DDs)", the benchmark header's processor line "cpu: C", and on a result
// line the time per iteration "T ns/op" and the memory columns "M B/op" and
// "M allocs/op", each only where its column has the width it should. The
// iteration count stays: a fixed count (-test.benchtime=Nx) fixes it.
std::string MaskVarying(const std::string& text);

// The number of the one line of the file at `path` that holds `text`. Fails
// the calling case, and returns 0, when no line or more than one holds it:
// the cases find the lines their messages name rather than write them down,
// so that editing a source cannot break them silently.
int LineOf(const std::string& path, std::string_view text);

// The file's bytes; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// A directory made afresh and removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace harness
