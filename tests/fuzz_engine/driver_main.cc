// A stand-in for a package's test executable with a fuzz target, FuzzPlanted:
// it hands the engine the target and its settings the way the run does, read
// from the fuzz options alone, so the engine is tested on its own. Like the
// run, it has the runner's fault capture installed when the engine starts.
//
// FuzzPlantedFault, over the same word, faults instead.
//
//   -test.fuzz=P -test.fuzzcachedir=D -test.fuzztime=T -test.fuzzminimizetime=T
//   -test.fuzzworker -test.v   as the runner reads them (T: "Ns", "Nms" or "Nx")
//   -replay   runs the check on each stored input instead, "--- FAIL: name/file"
//             for each that fails, status 1 if any did
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "runner/fuzz/engine.h"
#include "runner/platform/fault/fault_capture.h"
#include "runner/platform/process/raw_io.h"
#include "tests/fuzz_engine/planted.h"

namespace {

using runner::internal::FuzzEngineSettings;
using runner::internal::FuzzTargetForEngine;

[[noreturn]] void OnFault(runner::platform::FaultRecord&) {
  runner::platform::WriteRaw(runner::platform::RawStream::kError, "driver: the process faulted\n");
  runner::platform::EndProcessNow(2);
}

// "20s", "500ms" or "100x" into the settings' pair.
bool ParseTime(std::string_view text, int64_t& ns, int64_t& count) {
  ns = count = 0;
  try {
    if (text.ends_with("x")) {
      count = std::stoll(std::string(text.substr(0, text.size() - 1)));
    } else if (text.ends_with("ms")) {
      ns = std::stoll(std::string(text.substr(0, text.size() - 2))) * 1'000'000;
    } else if (text.ends_with("s")) {
      ns = std::stoll(std::string(text.substr(0, text.size() - 1))) * 1'000'000'000;
    } else {
      return false;
    }
  } catch (...) {
    return false;
  }
  return true;
}

int Replay(const FuzzTargetForEngine& target, const std::string& folder) {
  int status = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string messages;
    if (!target.check(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                      messages)) {
      std::printf("--- FAIL: %s/%s\n%s", std::string(target.name).c_str(),
                  entry.path().filename().c_str(), messages.c_str());
      status = 1;
    }
  }
  std::printf(status == 0 ? "PASS\n" : "FAIL\n");
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  runner::platform::InstallFaultCapture(OnFault);
  FuzzTargetForEngine target;
  target.name = "FuzzPlanted";
  target.seeds = {std::string("\x01\x02\x03\x04", 4), "abcd", "ab"};
  target.check = fuzz_engine_fixture::CheckSwapRoundTrip;

  FuzzEngineSettings settings;
  settings.executable = argv[0];
  settings.minimize_time_ns = 60'000'000'000;
  bool replay = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&](std::string_view flag, std::string_view& out) {
      if (!arg.starts_with(flag)) return false;
      out = arg.substr(flag.size());
      return true;
    };
    std::string_view v;
    bool ok = true;
    if (arg == "-test.fuzzworker") {
      settings.worker = true;
    } else if (arg == "-test.v") {
      settings.verbose = true;
    } else if (arg == "-replay") {
      replay = true;
    } else if (value("-test.fuzz=", v)) {
      if (v == "^FuzzPlantedFault$") {
        target.name = "FuzzPlantedFault";
        target.check = fuzz_engine_fixture::CheckTableLookUp;
      } else {
        ok = v == "^FuzzPlanted$";
      }
    } else if (value("-test.fuzzcachedir=", v)) {
      settings.cache_dir = v;
    } else if (value("-test.fuzztime=", v)) {
      ok = ParseTime(v, settings.fuzz_time_ns, settings.fuzz_time_count);
    } else if (value("-test.fuzzminimizetime=", v)) {
      ok = ParseTime(v, settings.minimize_time_ns, settings.minimize_time_count);
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "driver: bad argument %s\n", argv[i]);
      return 2;
    }
  }
  settings.stored_inputs_dir = std::string(FUZZ_INPUTS) + "/" + std::string(target.name);
  if (replay) return Replay(target, settings.stored_inputs_dir);
  if (settings.cache_dir.empty()) {
    std::fprintf(stderr, "driver: -test.fuzzcachedir is needed\n");
    return 2;
  }
  return runner::internal::RunFuzzEngine(target, settings);
}
