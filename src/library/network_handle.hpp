// What a synova_network handle holds: the engine's network of its own, the trainer kept for its
// forward passes between calls, and the state its last fault left.
#pragma once

#include <optional>
#include <string>

#include "engine/network.hpp"
#include "engine/trainer.hpp"

struct synova_network {
  synova::network n;
  // Kept from one synova_run to the next (the vector paths pack the weights once); dropped
  // whenever the weights change.
  std::optional<synova::trainer> runner;
  std::string fault;      // the last numeric fault's report, empty when none
  bool unusable = false;  // a training fault left the weights halfway through a pass

  synova_network() = default;
  ~synova_network() {
    runner.reset();
    synova::remove_network(n);
  }
  synova_network(const synova_network&) = delete;
  synova_network& operator=(const synova_network&) = delete;
};
