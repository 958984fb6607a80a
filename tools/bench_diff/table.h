// The comparison as text: one aligned table per figure, then the notes that
// explain its marks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/bench_diff/compare.h"

namespace bench_diff {

// The change column of a row: "+12.3%", "~", "~ (n<4)", "added", "removed".
std::string ChangeText(const Row& row);

std::string FormatTables(const std::vector<Table>& tables, std::string_view old_name,
                         std::string_view new_name);

}  // namespace bench_diff
