// A table's rows as CSV, quoted where a reader would otherwise split or trim a cell.
#include "data/row_text.hpp"

#include <string>

#include "data/csv_field.hpp"
#include "files/number_format.hpp"

namespace synova {

// Builds the header and each row by ending every cell with a comma, then turning the row's last
// comma into the line end. That needs a table with at least one column, since otherwise there is
// no comma to replace. Text goes to the file in batches of whole rows, the remainder after the
// loop.
void write_rows(const data_table& table, std::span<const std::size_t> rows, safe_save& file) {
  std::string text;
  for (const std::string& name : table.input_names) {
    append_csv_field(text, name);
    text += ',';
  }
  for (const target_values& t : table.targets) {
    append_csv_field(text, t.name);
    text += ',';
  }
  text.back() = '\n';
  for (const std::size_t row : rows) {
    const float* inputs = table.input_row(row);
    for (std::size_t c = 0; c < table.input_names.size(); ++c) {
      append_shortest(text, inputs[c]);
      text += ',';
    }
    for (const target_values& t : table.targets) {
      if (t.classes) {
        append_csv_field(text, t.class_names[t.class_of_row[row]]);
      } else {
        append_shortest(text, t.numbers[row]);
      }
      text += ',';
    }
    text.back() = '\n';
    if (text.size() >= 60000) {
      file.write(text);
      text.clear();
    }
  }
  file.write(text);
}

}  // namespace synova
