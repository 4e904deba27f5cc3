// `synova prepare DATA -o PREFIX --target COL...`: a CSV file with a header made into training
// sets (split by a seed) and the scaling that gives new rows the same values.
#pragma once

#include <span>
#include <string_view>

#include "cli/options.hpp"

namespace synova::cli {

extern const std::span<const option_spec> prepare_options;
extern const std::string_view prepare_details;

int prepare_command(const parsed_args& args);

}  // namespace synova::cli
