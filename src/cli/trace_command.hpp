// `synova trace`: every figure of chosen training steps, as the trainer computes them.
#pragma once

#include <string_view>

#include "cli/options.hpp"

namespace synova::cli {

extern const option_spec trace_options[10];
extern const std::string_view trace_details;

int trace_command(const parsed_args& args);

}  // namespace synova::cli
