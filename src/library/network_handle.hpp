// What a synova_network handle holds: the engine's network of its own, the trainer kept for its
// forward passes between calls, and the state its last fault left.
#pragma once

#include <atomic>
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
  // Set by synova_interrupt, from any thread or a signal handler; read before every pair.
  std::atomic<bool> interrupt_asked{false};
  static_assert(std::atomic<bool>::is_always_lock_free, "an interrupt from a signal handler needs a lock-free flag");

  synova_network() = default;
  ~synova_network() {
    runner.reset();
    synova::remove_network(n);
  }
  synova_network(const synova_network&) = delete;
  synova_network& operator=(const synova_network&) = delete;
};
