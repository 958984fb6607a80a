#include "runner/fuzz/stored_inputs.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace runner::internal {
namespace {

namespace fs = std::filesystem;

// Names are UTF-8 everywhere in the runner; the path is told so, so that a
// system whose own names are wide opens exactly that file.
fs::path PathOf(std::string_view utf8) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string Utf8Of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

// The stream's error comes from the C library underneath, which sets errno.
std::string Reason(int error) {
  if (error == 0) return "the file could not be read";
  return std::error_code(error, std::generic_category()).message();
}

}  // namespace

std::string StoredInputsDir(std::string_view folder, std::string_view target) {
  if (folder.empty()) return {};
  return Utf8Of(PathOf(folder) / PathOf(target));
}

StoredInputList ListStoredInputs(std::string_view dir) {
  StoredInputList list;
  if (dir.empty()) return list;
  std::error_code error;
  fs::directory_iterator it(PathOf(dir), error);
  if (error) {
    if (error != std::errc::no_such_file_or_directory) {
      list.error = "open " + std::string(dir) + ": " + error.message();
    }
    return list;
  }
  for (; it != fs::directory_iterator(); it.increment(error)) {
    // A folder inside is not an input; anything else is read, and a file
    // that cannot be read fails its own child.
    std::error_code kind_error;
    if (it->is_directory(kind_error)) continue;
    list.names.push_back(Utf8Of(it->path().filename()));
  }
  if (error) list.error = "read " + std::string(dir) + ": " + error.message();
  std::sort(list.names.begin(), list.names.end());
  return list;
}

std::optional<std::string> ReadStoredInput(std::string_view dir, std::string_view name,
                                           std::string& bytes) {
  const fs::path path = PathOf(dir) / PathOf(name);
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return "open " + Utf8Of(path) + ": " + Reason(errno);
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) return "read " + Utf8Of(path) + ": " + Reason(errno);
  return std::nullopt;
}

}  // namespace runner::internal
