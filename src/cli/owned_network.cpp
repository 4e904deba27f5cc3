// Loading a network file for a subcommand.
#include "cli/owned_network.hpp"

#include <cerrno>
#include <cstring>

#include "cli/options.hpp"
#include "files/architecture_file.hpp"
#include "files/input_file.hpp"

namespace synova::cli {

void load_network_file(const std::string& path, owned_network& into) {
  const input_file file(path);
  if (!file.is_open()) throw input_error(path + ": cannot open the network file: " + open_failure(path));
  const auto parsed = parse_network_file(file.fd());
  if (!parsed) throw input_error(path + ": This is not an architectural file.");
  install_network(*parsed, into.n);
}

}  // namespace synova::cli
