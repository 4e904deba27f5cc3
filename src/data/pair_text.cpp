// Training pairs written from a table; the values are those the scaling gives new rows too.
#include "data/pair_text.hpp"

#include <string>
#include <vector>

#include "files/number_format.hpp"

namespace synova {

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
    for (const float t : targets) {
      text += ' ';
      append_shortest(text, t);
    }
    text += '\n';
    if (text.size() >= 60000) {
      file.write(text);
      text.clear();
    }
  }
  file.write(text);
}

}  // namespace synova
