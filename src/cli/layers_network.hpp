// The network a training subcommand starts from: made from --layers and --seed as the creation
// dialogue makes it, or read from --net; checked as `synova train` checks it.
#pragma once

#include <array>
#include <string_view>

#include "cli/options.hpp"
#include "cli/owned_network.hpp"

namespace synova::cli {

// The options that give a training subcommand its set and its starting network, as train and
// trace take them; each goes on with its own --tolerance, then these pairs.
inline constexpr auto network_options = std::to_array<option_spec>({
    {"set", 0, "FILE", "the training set: pairs of inputs then targets (required)"},
    {"layers", 0, "A,H1,...,O",
     "create the network: input entries, each hidden layer's width (bias node included), outputs"},
    {"seed", 0, "S", "with --layers: the random seed of the weights (default: the number of layers less 1)"},
    {"net", 0, "FILE", "start from this network file instead of --layers"},
    {"rate", 0, "B", "the learning rate (required with --layers; default: the network file's)"},
});
inline constexpr auto pairs_option = std::to_array<option_spec>({
    {"pairs", 0, "N", "train on the first N pairs of the set (default: every pair in it)"},
});

// --layers: the numbers the creation dialogue asks for, checked as it checks them, and --seed.
void create_from_layers(const parsed_args& args, owned_network& into);

// One of --layers (with --rate, and --seed if any) and --net; --rate, if given, overrides the
// file's rate. `command` names the subcommand in the errors.
void network_from_args(const parsed_args& args, owned_network& into, std::string_view command);

}  // namespace synova::cli
