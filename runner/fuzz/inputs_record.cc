#include "runner/registry.h"

namespace runner {
namespace {
// Constant-initialised, as the package path is, so the order of static
// initialisation across files cannot matter.
constinit std::string_view recorded_fuzz_inputs;
}  // namespace

FuzzInputsRecord::FuzzInputsRecord(std::string_view folder) { recorded_fuzz_inputs = folder; }

std::string_view FuzzInputsFolder() { return recorded_fuzz_inputs; }

}  // namespace runner
