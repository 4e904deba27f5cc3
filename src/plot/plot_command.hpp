// `synova plot LOG... -o FILE`: training logs drawn as error curves in one SVG file.
#pragma once

#include <string>
#include <vector>

namespace synova {

// The arguments after "plot". Status 0 with the picture written; 2 for a usage error, a file
// that is not a log or a picture that cannot be written, with one line on standard error and
// nothing written.
int plot_command(const std::vector<std::string>& args);

// The subcommand's usage, for the help text.
extern const char* const plot_usage;

}  // namespace synova
