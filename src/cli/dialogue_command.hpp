// `synova --log FILE`: the interactive program, byte for byte as without the option, with
// every training run's passes logged to FILE.
#pragma once

#include <span>
#include <string>

#include "cli/options.hpp"

namespace synova::cli {

extern const std::span<const option_spec> dialogue_options;

// The arguments start with the option. Returns only on a usage or input error.
int dialogue_command(std::span<const std::string> args);

}  // namespace synova::cli
