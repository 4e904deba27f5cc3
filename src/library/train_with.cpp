// synova_train_with, synova_measure and synova_interrupt over the passes and measures every face
// shares, under synova.cpp's rules: arguments checked, the default floating-point environment,
// nothing thrown out.
#pragma GCC visibility push(default)
#include "synova.h"
#pragma GCC visibility pop

#include <climits>
#include <cmath>
#include <optional>

#include "engine/cores.hpp"
#include "engine/fault.hpp"
#include "engine/trainer.hpp"
#include "library/float_environment.hpp"
#include "library/network_handle.hpp"
#include "training/held_out.hpp"
#include "training/measuring.hpp"
#include "training/pass_loop.hpp"

namespace {

// Filled by position, so the order here must follow the order of the fields in synova_measures.
synova_measures c_measures(const synova::pass_measures& m) { return {m.pairs, m.max_error, m.mse, m.within}; }

// Checks the options before anything in the handle is touched, so a refused call changes nothing.
// Patience needs validation pairs to judge by, and without them it must be 0.
bool valid(const synova_train_options& o) {
  if (!std::isfinite(o.rate) || !std::isfinite(o.tolerance) || o.max_passes < 1) return false;
  if (o.threads < 0 || o.threads > synova::most_threads || o.patience < 0) return false;
  // A count without pairs, or pairs without a count, is a caller's slip, not "no validation".
  if (o.validation == nullptr) return o.validation_count == 0 && o.patience == 0;
  return o.validation_count >= 1;
}

// The callback's calls on the network see this trainer's weights for as long as it trains.
class training_in_hand {
 public:
  // Must be created after the trainer it points to: locals are destroyed in reverse order, so the
  // pointer is cleared while the trainer still exists, also when an exception ends the training.
  training_in_hand(synova_network& net, synova::trainer& t) : net_(net) { net_.training = &t; }
  ~training_in_hand() { net_.training = nullptr; }
  training_in_hand(const training_in_hand&) = delete;
  training_in_hand& operator=(const training_in_hand&) = delete;

 private:
  synova_network& net_;
};

}  // namespace

void synova_train_options_init(synova_train_options* options) {
  if (options == nullptr) return;
  *options = synova_train_options{};
  options->rate = 1.0f;
  options->tolerance = 0.1f;
  // In effect no limit: the training ends by converging, by a stop or by a fault.
  options->max_passes = LONG_MAX;
}

int synova_train_with(synova_network* net, const float* pairs, int count, const synova_train_options* options,
                      synova_train_outcome* outcome) {
  synova_train_options defaults;
  synova_train_options_init(&defaults);
  // A reference to the caller's own struct, not a copy: max_passes, after_pass and context are
  // read again after each pass, so the struct must outlive the call.
  const synova_train_options& o = options != nullptr ? *options : defaults;
  if (net == nullptr || pairs == nullptr || count < 1 || !valid(o)) return SYNOVA_INVALID;
  if (net->training != nullptr) return SYNOVA_INVALID;  // from the callback of its own training
  if (net->unusable) return SYNOVA_FAULT;
  synova::network& n = net->n;
  const float kept_beta = n.beta;
  const float kept_epsilon = n.epsilon;
  // An interrupt from before this point is forgotten; only one that arrives during this training
  // counts. Relaxed order is enough, as the flag publishes no other data.
  net->interrupt_asked.store(false, std::memory_order_relaxed);
  try {
    const synova::library::default_float_environment arithmetic;
    // Its packed weights would be stale after the first pair.
    net->runner.reset();
    n.beta = o.rate;
    n.epsilon = std::fabs(o.tolerance);
    std::optional<synova::held_out_watch> held_out;
    if (o.validation != nullptr)
      held_out.emplace(n, synova::held_out_settings{o.validation, o.validation_count, o.patience, o.keep_last == 0});
    synova::pass_loop loop(n, pairs, count);
    bool limit_reached = false;
    bool stop_asked = false;
    bool converged = false;
    try {
      {
        synova::trainer trainer_of_pairs(n, synova::options_for(o.threads));
        // Lets catch_up and on_runner find the live weights when the callback calls synova_save or
        // synova_run on this same handle.
        const training_in_hand in_hand(*net, trainer_of_pairs);
        converged = loop.run(
            trainer_of_pairs,
            [&] { return limit_reached || stop_asked || net->interrupt_asked.load(std::memory_order_relaxed); },
            [&] {
              // Comes before the measures are handed out: after a fault the callback is not called
              // for that pass.
              synova::check_float_faults();
              const synova_measures training = c_measures(loop.last_pass());
              synova_measures validation{};
              if (held_out) {
                // The stop is only noted here; the loop sees it when it next evaluates the
                // condition above. The callback still hears of this pass.
                if (held_out->after_pass(trainer_of_pairs, loop.cycle())) stop_asked = true;
                synova::check_float_faults();
                validation = c_measures(held_out->last());
              }
              // Without validation pairs the callback gets a null pointer in place of their
              // measures. Any value but 0 asks for a stop.
              if (o.after_pass != nullptr &&
                  o.after_pass(o.context, loop.cycle(), &training, held_out ? &validation : nullptr) != 0)
                stop_asked = true;
              if (loop.cycle() >= o.max_passes) limit_reached = true;
            });
      }
      synova::check_float_faults();
    } catch (const synova::engine_fault& fault) {
      net->fault = fault.what();
      net->unusable = true;
      return SYNOVA_FAULT;
    }
    // Waits until the trainer is gone: a live one holds weights of its own, and its sync could
    // write over the restored ones.
    if (held_out) held_out->restore_best(n);
    if (outcome != nullptr) {
      *outcome = synova_train_outcome{};
      outcome->passes = loop.cycle();
      outcome->converged = converged ? 1 : 0;
      outcome->training = c_measures(loop.last_pass());
      // Without validation pairs these fields stay zero from the initialisation above.
      if (held_out) {
        outcome->best_pass = held_out->best_pass();
        outcome->validation = c_measures(held_out->last());
        outcome->best_validation = c_measures(held_out->best());
      }
    }
    // Convergence wins over a stop or an interrupt that came in the same pass.
    if (converged) return SYNOVA_OK;
    // An interrupt that comes once the limit is reached stops nothing.
    const bool interrupted = net->interrupt_asked.load(std::memory_order_relaxed) && !limit_reached;
    // A stop from the callback or the patience counts even on the last allowed pass, giving
    // SYNOVA_STOPPED; an interrupt there gives SYNOVA_NOT_CONVERGED.
    return stop_asked || interrupted ? SYNOVA_STOPPED : SYNOVA_NOT_CONVERGED;
  } catch (...) {
    // The trainer or the copy of the best weights could not be had: no pair was presented.
    n.beta = kept_beta;
    n.epsilon = kept_epsilon;
    return SYNOVA_NO_MEMORY;
  }
}

int synova_measure(synova_network* net, const float* pairs, int count, float tolerance, synova_measures* out) {
  // Unlike in training, an infinite tolerance is accepted here; only NaN is refused, since every
  // ordering comparison with it is false.
  if (net == nullptr || pairs == nullptr || count < 1 || out == nullptr || std::isnan(tolerance)) return SYNOVA_INVALID;
  if (net->unusable) return SYNOVA_FAULT;
  const synova::library::default_float_environment arithmetic;
  // Called from a training's callback, this measures on a temporary trainer, so the one in
  // training is not disturbed. The caller's struct is written only after the fault check has
  // passed.
  return synova::library::on_runner(*net, [&](synova::trainer& runner) {
    synova::pair_measure measure(net->n, tolerance);
    const synova::pass_measures m = measure.run(runner, pairs, count);
    synova::check_float_faults();
    *out = c_measures(m);
  });
}

void synova_interrupt(synova_network* net) {
  // Nothing but a lock-free store, which is what lets a signal handler call it. It does not wait
  // for the training to end, and the handle must still exist.
  if (net != nullptr) net->interrupt_asked.store(true, std::memory_order_relaxed);
}
