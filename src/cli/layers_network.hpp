// The network a training subcommand starts from: made from --layers and --seed as the creation
// dialogue makes it, or read from --net; checked as `synova train` checks it.
#pragma once

#include <string_view>

#include "cli/options.hpp"
#include "cli/owned_network.hpp"

namespace synova::cli {

// --layers: the numbers the creation dialogue asks for, checked as it checks them, and --seed.
void create_from_layers(const parsed_args& args, owned_network& into);

// One of --layers (with --rate, and --seed if any) and --net; --rate, if given, overrides the
// file's rate. `command` names the subcommand in the errors.
void network_from_args(const parsed_args& args, owned_network& into, std::string_view command);

}  // namespace synova::cli
