// Written from the parsed record with the number forms alone, so that it checks write_network
// rather than repeating it.
#include "support/network_text.hpp"

#include <gtest/gtest.h>

#include "files/architecture_file.hpp"
#include "files/input_file.hpp"
#include "files/number_format.hpp"

namespace synova::test {

std::string at_six_decimals(const std::filesystem::path& file) {
  const input_file in(file.string());
  // A file that cannot be opened skips the parse, so it ends in the same failure as one that does
  // not parse.
  const auto parsed = in.is_open() ? parse_network_file(in.fd()) : std::nullopt;
  if (!parsed) {
    ADD_FAILURE() << file << " is no network file";
    return "";
  }
  std::string text = "@";
  append_fixed6(text, static_cast<double>(parsed->beta));
  text += ' ';
  text += std::to_string(parsed->N);
  text += '\n';
  for (int width : parsed->nodes_in_layer) {
    text += std::to_string(width);
    text += ' ';
  }
  text += '\n';
  // Runs on across the layers, because the record keeps the weights of all matrices in one flat
  // list.
  std::size_t next = 0;
  for (std::size_t layer = 0; layer + 1 < parsed->nodes_in_layer.size(); ++layer) {
    text += '\n';
    // One row per node of the next layer, one column per node of this one: widths 3 3 1 take 3 x 3
    // weights, then 1 x 3, 12 in all.
    for (int row = 0; row < parsed->nodes_in_layer[layer + 1]; ++row) {
      for (int column = 0; column < parsed->nodes_in_layer[layer]; ++column) {
        append_fixed6_width11(text, static_cast<double>(parsed->weights[next++]));
        text += ' ';
      }
      text += '\n';
    }
  }
  return text;
}

}  // namespace synova::test
