// `synova train`: a training run with no dialogue, the dialogue's bits and pass count.
#pragma once

#include <string_view>

#include "cli/options.hpp"

namespace synova::cli {

extern const option_spec train_options[15];
extern const std::string_view train_details;

int train_command(const parsed_args& args);

}  // namespace synova::cli
