// Loading a network file for a subcommand.
#include "cli/owned_network.hpp"

#include "cli/options.hpp"
#include "files/architecture_file.hpp"

namespace synova::cli {

void load_network_file(const std::string& path, owned_network& into) {
  if (const auto error = synova::load_network_file(path, into.n)) throw input_error(*error);
}

}  // namespace synova::cli
