// `synova draw NET -o FILE` (or --layers for a new network): the network as a diagram, or with --regions the plane of its two
// inputs coloured by its output, as one SVG picture.
#pragma once

#include <span>

#include <string_view>

#include "cli/options.hpp"

namespace synova::cli {

extern const std::span<const option_spec> draw_options;
extern const std::string_view draw_details;

int draw_command(const parsed_args& args);

}  // namespace synova::cli
