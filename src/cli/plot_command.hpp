// `synova plot LOG... -o FILE`: training logs drawn as error curves in one SVG picture.
#pragma once

#include <span>

#include <string_view>

#include "cli/options.hpp"

namespace synova::cli {

extern const std::span<const option_spec> plot_options;
extern const std::string_view plot_details;

int plot_command(const parsed_args& args);

}  // namespace synova::cli
