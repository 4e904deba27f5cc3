// `synova test --scaling PREFIX.scaling NET DATA`: a CSV file in the user's units made into the
// labelled pairs prepare would make of it, for the measures of `synova test`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/scaling.hpp"

namespace synova::cli {

struct scaled_pairs {
  std::vector<float> values;  // each row's scaled inputs, then its coded targets
  int count = 0;
  std::vector<std::uint64_t> lines;  // the line of DATA on which each row starts
  // The scaling's one target is a column of two classes or more: its names, in output order.
  std::optional<std::vector<std::string>> class_names;
};

// The rows of data_name ("-": standard input), or the first `wanted` of them (the file must
// hold that many). Columns are found by name; a class that is none of the scaling's, an empty
// or malformed cell, is named with its line and column. Throws input_error.
scaled_pairs read_scaled_pairs(const scaling& s, const std::string& data_name, std::optional<int> wanted);

}  // namespace synova::cli
