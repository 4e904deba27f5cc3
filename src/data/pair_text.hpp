// Rows of a data table as the program's training pairs: each row's scaled inputs, then its
// scaled targets, on a line of their own, every number with the fewest digits that read back
// as the same float.
#pragma once

#include <span>

#include "data/data_table.hpp"
#include "data/scaling.hpp"
#include "files/safe_save.hpp"

namespace synova {

// The rows, in the order given, into a save in progress (finishing it is the caller's).
void write_pairs(const data_table& table, const scaling& s, std::span<const std::size_t> rows, safe_save& file);

}  // namespace synova
