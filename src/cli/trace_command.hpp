// `synova trace`: every figure of chosen training steps, as the trainer computes them.
#pragma once

#include <span>

#include <string_view>

#include "cli/options.hpp"

namespace synova::cli {

extern const std::span<const option_spec> trace_options;
extern const std::string_view trace_details;

int trace_command(const parsed_args& args);

}  // namespace synova::cli
