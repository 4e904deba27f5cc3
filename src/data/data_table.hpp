// A CSV file's chosen columns in memory: the inputs as floats, row after row in one block, and
// each target as numbers or as class names. Nothing is kept per cell but its value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/csv_reader.hpp"

namespace synova {

// The most outputs a network has: a class target has at most this many classes.
constexpr std::size_t most_outputs = 32767;
// The most inputs: the input layer's bias node is one of its 32767 nodes.
constexpr std::size_t most_inputs = 32766;

// The columns of a file that a run uses, by their places in the header.
struct table_columns {
  std::vector<std::size_t> inputs;
  std::vector<std::size_t> targets;
  // Per target: its cells are class names whatever they hold (classes coded as numbers);
  // none: each target's cells decide.
  std::vector<bool> forced_classes;
};

// The column a user named: by its header name, or else by its number from 1. Throws data_error
// "FILE: no column \"x\"" otherwise.
std::size_t column_named(const csv_reader& reader, std::string_view name);

// For a name no column has: " (column 3 is named \" x\")" where a header name is it but for
// blanks around it (a header written "a, b, c"), else nothing.
std::string blanks_hint(const csv_reader& reader, std::string_view name);

// The targets as named, and the inputs as named or, when none are, every other column. Each
// column used must have a name of its own (names are how a scaling finds them again), and none
// may be chosen twice. Throws data_error naming the file and the column.
table_columns choose_columns(const csv_reader& reader, const std::vector<std::string>& targets,
                             const std::optional<std::vector<std::string>>& inputs);

// Marks the targets so named (as column_named finds them) as columns of classes. Throws
// data_error for a name that is not one of the targets.
void force_classes(const csv_reader& reader, table_columns& columns, const std::vector<std::string>& names);

// A cell as a number: blanks around it are no part of it; the rest must be one number of the
// program's own form (a '.' for the decimal point whatever the locale). Throws data_error naming
// the cell's line and column for an empty cell, a text that is no number, or a number beyond
// the float range.
float number_in_cell(const csv_reader& reader, std::size_t column);

// A cell as a class name: the cell without the blanks around it; an empty one throws as above.
std::string_view name_in_cell(const csv_reader& reader, std::size_t column);

struct target_values {
  std::string name;
  bool classes = false;                     // a column with a cell that is no number, or forced
  std::vector<std::string> class_names;     // classes only: in byte order
  std::vector<float> numbers;               // numbers only: one per row
  std::vector<std::uint32_t> class_of_row;  // classes only: one per row, an index into class_names
  std::vector<std::size_t> class_sizes;     // classes only: the rows of each class
};

struct data_table {
  std::vector<std::string> input_names;
  std::size_t rows = 0;
  std::vector<float> inputs;  // rows x input_names.size(), row after row
  std::vector<std::uint64_t> row_lines;  // the line of the file each row starts on
  std::vector<target_values> targets;

  const float* input_row(std::size_t row) const { return inputs.data() + row * input_names.size(); }
};

// Reads every remaining row of the file. A target column is one of class names when any of its
// cells is no number, or when it is forced to be; then it may have at most most_outputs
// distinct names, each a cell's text without the blanks around it. Throws data_error
// at the first bad cell, a row of another width, or for a file with no data rows.
data_table read_data_table(csv_reader& reader, const table_columns& columns);

}  // namespace synova
