// `synova run --scaling PREFIX.scaling NET DATA [RESULTS]`: a CSV file in the user's units
// through a network trained on prepared sets, with results in the user's terms.
#pragma once

#include "cli/options.hpp"

namespace synova::cli {

// Takes the run command's arguments when --scaling is among them.
int scaled_run(const parsed_args& args);

}  // namespace synova::cli
