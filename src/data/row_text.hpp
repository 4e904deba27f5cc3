// Rows of a data table written again as a CSV file in the user's units: the chosen inputs, then
// the targets, under their header names. The rows held out for testing, say, to measure or to
// look at as they were; every number with the fewest digits that read back as the same float.
#pragma once

#include <span>

#include "data/data_table.hpp"
#include "files/safe_save.hpp"

namespace synova {

// The header and the rows, in the order given, into a save in progress (finishing it is the
// caller's).
void write_rows(const data_table& table, std::span<const std::size_t> rows, safe_save& file);

}  // namespace synova
