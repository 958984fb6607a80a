// The run's files draw what goes into them from the run's hooks: a replaced
// hook writes the file, a null one makes none.
#include "runner/files/run_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace runner {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Gives each test an empty directory of its own, named after the test, and a temporary stream to
// receive errors. SetUp clears the directory first, because a run that died before TearDown may
// have left files in it, and one test checks that it stays empty.
class RunFilesHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("run_files_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::fclose(err_stream_);
    fs::remove_all(dir_);
  }

  fs::path dir_;
  std::FILE* err_stream_ = std::tmpfile();
  // Built from err_stream_, so it has to be declared after it.
  Output err_{err_stream_};
};

// The stop hook is given no stream, so the start hook leaves its own here.
std::FILE* custom_log = nullptr;
void StartCustomLog(std::FILE* log) {
  custom_log = log;
  std::fputs("custom log\n", log);
}
int StopCustomLog() {
  std::fputs("custom end\n", custom_log);
  return 0;
}

TEST_F(RunFilesHooks, AReplacedTestLogWritesTheLog) {
  Options options;
  options.testlogfile = (dir_ / "log.txt").string();
  FileHooks hooks;
  hooks.start_test_log = &StartCustomLog;
  hooks.stop_test_log = &StopCustomLog;
  RunFiles files(options, hooks);
  ASSERT_EQ(files.Start(err_), std::nullopt);
  ASSERT_TRUE(files.Finish(err_));
  EXPECT_EQ(Read(dir_ / "log.txt"), "custom log\ncustom end\n");
}

// The options ask for a log and two profiles, yet not even an empty file may appear when the hooks
// are null.
TEST_F(RunFilesHooks, WithoutHooksTheFilesAreNotMade) {
  Options options;
  options.outputdir = dir_.string();
  options.testlogfile = (dir_ / "log.txt").string();
  options.cpuprofile = "cpu.prof";
  options.memprofile = "mem.prof";
  RunFiles files(options, FileHooks{});
  ASSERT_EQ(files.Start(err_), std::nullopt);
  ASSERT_TRUE(files.Finish(err_));
  EXPECT_TRUE(fs::is_empty(dir_));
}

}  // namespace
}  // namespace runner
