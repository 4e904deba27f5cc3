// `synova train`: a training run with no dialogue, the dialogue's bits and pass count.
#pragma once

#include <span>

#include <string_view>

#include "cli/options.hpp"

namespace synova::cli {

extern const std::span<const option_spec> train_options;
extern const std::string_view train_details;

int train_command(const parsed_args& args);

}  // namespace synova::cli
