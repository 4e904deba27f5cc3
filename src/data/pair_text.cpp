// Training pairs written from a table; the values are those the scaling gives new rows too.
#include "data/pair_text.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "files/number_format.hpp"

namespace synova {

namespace {

// Carries table rows through a scaling and out as text. check_pairs_in_range applies the same
// scale functions that write_pairs uses and refuses the first result that is not finite;
// write_pairs makes no such check, so a caller wanting the refusal runs the check beforehand. Both
// pair the scaling's columns with the table's by position, so the two must have the same columns
// in the same order.
std::string shortest_text(float value) {
  std::string text;
  append_shortest(text, value);
  return text;
}

[[noreturn]] void refuse_cell(const data_table& table, std::size_t row, const std::string& file_name,
                              const std::string& column, float value, float min, float max) {
  // A table without a line for this row gets the row's number, counted from 1, instead.
  const std::string line =
      row < table.row_lines.size() ? "line " + std::to_string(table.row_lines[row]) : "row " + std::to_string(row + 1);
  throw data_error(file_name + ": " + line + ", column " + quoted_for_message(column) + ": " + shortest_text(value) +
                   " scales beyond the range of the program's numbers (the training rows' range is " +
                   shortest_text(min) + " to " + shortest_text(max) + ")");
}

}  // namespace

void check_pairs_in_range(const data_table& table, const scaling& s, std::span<const std::size_t> rows,
                          const std::string& file_name) {
  for (const std::size_t row : rows) {
    const float* inputs = table.input_row(row);
    for (std::size_t c = 0; c < s.inputs.size(); ++c)
      if (!std::isfinite(scale_input(s.inputs[c], inputs[c])))
        refuse_cell(table, row, file_name, s.inputs[c].name, inputs[c], s.inputs[c].min, s.inputs[c].max);
    for (std::size_t t = 0; t < s.targets.size(); ++t) {
      const target_scaling& target = s.targets[t];
      // Class targets are coded as 0 and 1, so they can't leave the range.
      if (target.classes) continue;
      const float value = table.targets[t].numbers[row];
      if (!std::isfinite(scale_target(target, value)))
        refuse_cell(table, row, file_name, target.name, value, target.min, target.max);
    }
  }
}

void write_pairs(const data_table& table, const scaling& s, std::span<const std::size_t> rows, safe_save& file) {
  std::vector<float> targets(s.output_count());
  std::string text;
  for (const std::size_t row : rows) {
    const float* inputs = table.input_row(row);
    for (std::size_t c = 0; c < s.inputs.size(); ++c) {
      if (c > 0) text += ' ';
      append_shortest(text, scale_input(s.inputs[c], inputs[c]));
    }
    scaled_targets(s, table, row, targets.data());
    // Each target brings its own leading blank, so a line ends without one.
    for (const float t : targets) {
      text += ' ';
      append_shortest(text, t);
    }
    text += '\n';
    // Whole rows are gathered to about 60000 bytes before each write, which bounds the memory
    // however many rows there are; the write after the loop takes the remainder.
    if (text.size() >= 60000) {
      file.write(text);
      text.clear();
    }
  }
  file.write(text);
}

}  // namespace synova
