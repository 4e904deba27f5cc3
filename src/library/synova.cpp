// The C interface over the engine and the file formats. Every entry point checks its arguments,
// runs in the default floating-point environment, and catches everything: an engine fault
// becomes SYNOVA_FAULT with its report kept in the handle, a failed allocation SYNOVA_NO_MEMORY.
#pragma GCC visibility push(default)
#include "synova.h"
#pragma GCC visibility pop

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "engine/fault.hpp"
#include "engine/network.hpp"
#include "engine/network_rules.hpp"
#include "engine/trainer.hpp"
#include "files/architecture_file.hpp"
#include "files/random_network.hpp"
#include "files/safe_save.hpp"
#include "library/float_environment.hpp"
#include "library/network_handle.hpp"
#include "training/pass_loop.hpp"

namespace {

using synova::library::default_float_environment;

// Writes text into the caller's buffer, cut to fit and always terminated: with error_size 4, "out
// of memory" arrives as "out". A null buffer or a size of zero means the caller wants no message,
// and nothing is written.
void tell(char* error, size_t error_size, std::string_view text) {
  if (error == nullptr || error_size == 0) return;
  // The zero size was turned away above; otherwise this subtraction would wrap round to a huge
  // length.
  const std::size_t length = std::min(text.size(), error_size - 1);
  std::memcpy(error, text.data(), length);
  error[length] = '\0';
}

// The first layer is stored one node wider than the caller's inputs, as synova_create shows:
// counts of 2, 3, 1 are kept as 3, 3, 1, and this gives back 2.
int input_count(const synova::network& n) { return n.nodes_in_layer.front() - 1; }
int output_count(const synova::network& n) { return n.nodes_in_layer.back(); }

}  // namespace

synova_network* synova_load(const char* path, char* error, size_t error_size) {
  if (path == nullptr) {
    tell(error, error_size, "no network file named");
    return nullptr;
  }
  try {
    const default_float_environment arithmetic;
    // The unique_ptr owns the handle until release: an early return or an exception destroys it,
    // and with it whatever part of the network was already read.
    auto handle = std::make_unique<synova_network>();
    if (const auto problem = synova::load_network_file(path, handle->n)) {
      tell(error, error_size, *problem);
      return nullptr;
    }
    // From here the caller owns the handle and gives it back through synova_free.
    return handle.release();
  } catch (const synova::engine_fault& fault) {
    tell(error, error_size, fault.message());
  } catch (const std::bad_alloc&) {
    tell(error, error_size, "out of memory");
  } catch (...) {
    tell(error, error_size, "the network could not be read");
  }
  // Reached only from the handlers above, each of which has already written its message.
  return nullptr;
}

synova_network* synova_create(int layers, const int* counts, int seed, float rate) {
  using namespace synova;
  // The null test comes first because the lines below read counts[0] and onwards. A rate that is
  // infinite or not a number is refused too.
  if (counts == nullptr || layers < fewest_layers || layers > largest_count || !std::isfinite(rate)) return nullptr;
  if (counts[0] < fewest_inputs || counts[0] > most_inputs) return nullptr;
  // Starts at 1: the input layer has limits of its own, checked above.
  for (int i = 1; i < layers; ++i)
    if (counts[i] < fewest_nodes || counts[i] > largest_count) return nullptr;
  try {
    const default_float_environment arithmetic;
    auto handle = std::make_unique<synova_network>();
    synova::network& n = handle->n;
    n.N = layers;
    n.nodes_in_layer.assign(counts, counts + layers);
    // The extra node of the first layer, which input_count takes off again. It has to be added
    // before the weights are created, as they are made from these widths.
    n.nodes_in_layer.front() += 1;
    n.beta = rate;
    synova::create_random_network(n, seed);
    return handle.release();
  } catch (...) {
    // Only storage can fail here: the out_of_memory fault or std::bad_alloc.
    return nullptr;
  }
}

int synova_save(const synova_network* net, const char* path) {
  if (net == nullptr || path == nullptr) return SYNOVA_INVALID;
  // Refused before the file is opened, so half-trained weights never replace a good file at path.
  if (net->unusable) return SYNOVA_FAULT;
  try {
    const default_float_environment arithmetic;
    // In a training's callback the record may lag behind the trainer, and write_network reads the
    // record.
    synova::library::catch_up(*net);
    synova::safe_save file(synova::save_cleanup::private_only);
    if (!file.open(path)) return SYNOVA_CANNOT_WRITE;
    synova::write_network(net->n, file, synova::number_form::exact);
    // Success is reported only once finish says the file is saved; having written everything is
    // not enough.
    return file.finish() == synova::save_status::saved ? SYNOVA_OK : SYNOVA_CANNOT_WRITE;
  } catch (const std::bad_alloc&) {
    return SYNOVA_NO_MEMORY;
  } catch (...) {
    return SYNOVA_CANNOT_WRITE;
  }
}

int synova_inputs(const synova_network* net) { return net == nullptr ? 0 : input_count(net->n); }

int synova_outputs(const synova_network* net) { return net == nullptr ? 0 : output_count(net->n); }

int synova_run(synova_network* net, const float* inputs, float* outputs) {
  if (net == nullptr || outputs == nullptr) return SYNOVA_INVALID;
  const int in = input_count(net->n);
  // Null inputs are accepted for a network without inputs; the forward pass then gets the address
  // of a dummy value.
  if (inputs == nullptr && in > 0) return SYNOVA_INVALID;
  if (net->unusable) return SYNOVA_FAULT;
  const float none = 0.0f;
  // Declared outside on_runner so that it covers the making of the runner as well as the pass. No
  // try is needed here, as on_runner lets no exception out.
  const default_float_environment arithmetic;
  return synova::library::on_runner(*net, [&](synova::trainer& runner) {
    const float* result = runner.forward_only(in > 0 ? inputs : &none);
    // Checked before the copy: a fault raised here leaves the caller's outputs as they were.
    synova::check_float_faults();
    std::copy(result, result + output_count(net->n), outputs);
  });
}

int synova_train(synova_network* net, const float* pairs, int count, float rate, float tolerance, long max_passes,
                 long* passes, float* max_error) {
  if (net == nullptr || pairs == nullptr || count < 1 || max_passes < 1) return SYNOVA_INVALID;
  if (!std::isfinite(rate) || !std::isfinite(tolerance)) return SYNOVA_INVALID;
  if (net->training != nullptr) return SYNOVA_INVALID;  // from the callback of its own training
  if (net->unusable) return SYNOVA_FAULT;
  synova::network& n = net->n;
  // Put back only when memory fails. After any other ending the network keeps the new rate, which
  // synova_rate then returns, and the new tolerance.
  const float kept_beta = n.beta;
  const float kept_epsilon = n.epsilon;
  try {
    const default_float_environment arithmetic;
    // The cached runner has packed the old weights; the next synova_run makes a new one from the
    // trained ones.
    net->runner.reset();
    n.beta = rate;
    // The sign is dropped: a tolerance of -0.1 trains as 0.1.
    n.epsilon = std::fabs(tolerance);
    synova::pass_loop loop(n, pairs, count);
    bool limit_reached = false;
    bool converged = false;
    try {
      {
        // The inner block ends the trainer's life before the check that follows it, so the check
        // also covers whatever its destruction does.
        synova::trainer trainer_of_pairs(n);
        converged = loop.run(
            trainer_of_pairs, [&] { return limit_reached; },
            [&] {
              synova::check_float_faults();
              // With max_passes 3 the flag is set after the third pass, and the stop condition
              // above then ends the loop.
              if (loop.cycle() >= max_passes) limit_reached = true;
            });
      }
      synova::check_float_faults();
    } catch (const synova::engine_fault& fault) {
      net->fault = fault.what();
      // From now on synova_run, synova_save and synova_train return SYNOVA_FAULT at once; no
      // function here clears the mark.
      net->unusable = true;
      return SYNOVA_FAULT;
    }
    // Both results are optional, and are left untouched when the training faults or memory fails.
    if (passes != nullptr) *passes = loop.cycle();
    if (max_error != nullptr) *max_error = loop.LastCycleMAXERR();
    return converged ? SYNOVA_OK : SYNOVA_NOT_CONVERGED;
  } catch (...) {
    // The trainer could not be had: no pair was presented.
    n.beta = kept_beta;
    n.epsilon = kept_epsilon;
    return SYNOVA_NO_MEMORY;
  }
}

// The pointer leads into the handle's own string: it holds until the next fault is stored or the
// handle is freed. A later success does not empty the report.
const char* synova_fault(const synova_network* net) { return net == nullptr ? "" : net->fault.c_str(); }

// Null is allowed, as delete ignores it. The handle's destructor drops the runner before the
// network it was built on.
void synova_free(synova_network* net) { delete net; }
