// What a synova_network handle holds: the engine's network of its own, the trainer kept for its
// forward passes between calls, and the state its last fault left.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "engine/fault.hpp"
#include "engine/network.hpp"
#include "engine/trainer.hpp"
#include "synova.h"

struct synova_network {
  synova::network n;
  // Kept from one synova_run to the next (the vector paths pack the weights once); dropped
  // whenever the weights change.
  std::optional<synova::trainer> runner;
  std::string fault;      // the last numeric fault's report, empty when none
  bool unusable = false;  // a training fault left the weights halfway through a pass
  // The trainer of the synova_train_with in hand, for the calls its callback makes on the network:
  // it holds the current weights (the record's may be stale until it syncs).
  synova::trainer* training = nullptr;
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

namespace synova::library {

// Called from a training's callback: the training's weights written into the network's record,
// for the calls that read it.
inline void catch_up(const synova_network& net) {
  if (net.training != nullptr) net.training->sync();
}

// Runs work(runner) on the handle's cached forward pass, made first if need be: SYNOVA_OK; or,
// the runner dropped (the weights are untouched, the next call makes its own), SYNOVA_FAULT with
// the fault's report kept, or SYNOVA_NO_MEMORY when memory could not be had. From a training's
// callback the forward pass is one of its own, on the weights as they stand, and is not kept:
// the weights change with the next pair.
template <typename Work>
int on_runner(synova_network& net, Work&& work) {
  try {
    if (net.training != nullptr) {
      catch_up(net);
      synova::trainer of_the_moment(net.n);
      work(of_the_moment);
      return SYNOVA_OK;
    }
    if (!net.runner) net.runner.emplace(net.n);
    work(*net.runner);
    return SYNOVA_OK;
  } catch (const synova::engine_fault& fault) {
    net.runner.reset();
    if (fault.record().kind == synova::fault_kind::out_of_memory) return SYNOVA_NO_MEMORY;
    net.fault = fault.what();
    return SYNOVA_FAULT;
  } catch (...) {
    net.runner.reset();
    return SYNOVA_NO_MEMORY;
  }
}

}  // namespace synova::library
