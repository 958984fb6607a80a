/*
 * Holds one process-wide package path; the last record constructed wins.
 */
#include "runner/registry.h"

namespace runner {
namespace {
// Constant-initialized, so static initialization cannot erase an earlier record.
constinit std::string_view recorded_package_path;
}  // namespace

PackagePathRecord::PackagePathRecord(std::string_view path) { recorded_package_path = path; }

std::string_view PackagePath() { return recorded_package_path; }

}  // namespace runner
