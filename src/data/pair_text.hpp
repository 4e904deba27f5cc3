// Rows of a data table as the program's training pairs: each row's scaled inputs, then its
// scaled targets, on a line of their own, every number with the fewest digits that read back
// as the same float.
#pragma once

#include <span>
#include <string>

#include "data/data_table.hpp"
#include "data/scaling.hpp"
#include "files/safe_save.hpp"

namespace synova {

// The rows, in the order given, into a save in progress (finishing it is the caller's).
void write_pairs(const data_table& table, const scaling& s, std::span<const std::size_t> rows, safe_save& file);

// Throws data_error naming the first cell of the rows (FILE: line L, column "C") that the
// scaling takes beyond the float range, as a held-out row far outside a narrow training range
// can be: such a value is no number a set file can hold.
void check_pairs_in_range(const data_table& table, const scaling& s, std::span<const std::size_t> rows,
                          const std::string& file_name);

}  // namespace synova
