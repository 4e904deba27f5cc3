// The held-out options of `synova train`: --validate FILE (read whole and checked as --set is),
// --patience N and --keep best|last, and the part of the outcome line that names the best pass.
#pragma once

#include <optional>
#include <string>

#include "cli/options.hpp"
#include "engine/network.hpp"
#include "training/held_out.hpp"
#include "training/pair_file.hpp"

namespace synova::cli {

struct held_out_choice {
  pair_block pairs;
  long patience = 0;       // 0: no patience
  bool keep_last = false;  // save the last network, not the best
};

// Nothing without --validate (and then --patience and --keep are usage errors). Throws
// input_error for a set that is not pairs of the network's widths.
std::optional<held_out_choice> held_out_from(const parsed_args& args, const network& n);

// "best validation mse X at pass B", or "" before any pass.
std::string best_pass_text(const held_out_watch& watch);

}  // namespace synova::cli
