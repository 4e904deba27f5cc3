// `synova run`: propagation of observations through a network file, with no dialogue.
#pragma once

#include <span>

#include <string_view>

#include "cli/options.hpp"

namespace synova::cli {

extern const std::span<const option_spec> run_options;
extern const std::string_view run_details;

int run_command(const parsed_args& args);

}  // namespace synova::cli
