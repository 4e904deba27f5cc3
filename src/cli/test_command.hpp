// `synova test NET SET`: a network measured on a labelled set, for a person or as JSON; with
// --scaling, on a CSV file in the user's units.
#pragma once

#include <span>

#include <string_view>

#include "cli/options.hpp"

namespace synova::cli {

extern const std::span<const option_spec> test_options;
extern const std::string_view test_details;

int test_command(const parsed_args& args);

}  // namespace synova::cli
