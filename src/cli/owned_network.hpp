// A network of the command line's own, beside the dialogue's current one, released with it.
#pragma once

#include <string>

#include "engine/network.hpp"

namespace synova::cli {

struct owned_network {
  network n;
  owned_network() = default;
  ~owned_network() {
    if (!n.nodes_in_layer.empty()) remove_network(n);
  }
  owned_network(const owned_network&) = delete;
  owned_network& operator=(const owned_network&) = delete;
};

// Reads a network file into `into` (empty before); throws input_error with the dialogue's
// message when the file cannot be opened or is no network file.
void load_network_file(const std::string& path, owned_network& into);

}  // namespace synova::cli
