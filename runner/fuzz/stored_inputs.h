// A target's stored inputs: raw bytes, one input per file, in the target's
// folder under the package's folder of stored inputs (<folder>/<target>/<file>).
// The same files serve the engine as its corpus.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runner::internal {

struct StoredInputList {
  std::vector<std::string> names;    // file names, in byte order
  std::optional<std::string> error;  // the folder exists but could not be listed
};

// The target's folder: <folder>/<target>; empty when no folder was recorded.
std::string StoredInputsDir(std::string_view folder, std::string_view target);

// The files of `dir` (not its folders). A folder that does not exist holds no
// inputs.
StoredInputList ListStoredInputs(std::string_view dir);

// Reads the file `name` of `dir` whole into `bytes`; on failure, says why.
std::optional<std::string> ReadStoredInput(std::string_view dir, std::string_view name,
                                           std::string& bytes);

}  // namespace runner::internal
