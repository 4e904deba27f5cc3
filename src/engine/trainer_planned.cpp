/*
 * Routes each operation either to the vector trainer or to functions working straight on the
 * network's record. vector_ is set exactly when the path is a vector one, so a null pointer
 * selects the record. The network is held by reference and must outlive the trainer, whose
 * destructor still syncs.
 */
#include "engine/trainer_planned.hpp"

#include <algorithm>
#include <cassert>
#include <cstdlib>

#include "engine/cores.hpp"
#include "engine/trainer_scalar.hpp"
#include "engine/trainer_vector.hpp"

namespace synova {

planned_trainer::planned_trainer(network& n, const trainer_plan& plan)
    : n_(n), path_(plan.path), threads_(is_vector_path(plan.path) ? plan.threads : 1) {
  assert(n.N >= 2 && "a network to train");
  assert(path_available(plan.path));
  assert(plan.threads >= 1 && plan.threads <= most_threads);
  assert((plan.threads == 1 || is_vector_path(plan.path)) && "only the vector paths share the work");
  if (is_vector_path(path_)) {
    vector_ = std::make_unique<vector_trainer>(n, plan);
    // Where no thread could be started, the caller does all the work alone.
    threads_ = vector_->threads();
  }
}

// The body runs before vector_ is destroyed, so the sync still has a live vector trainer to call.
planned_trainer::~planned_trainer() { sync(); }

int planned_trainer::train_pair(const float* pair) {
  switch (path_) {
    case kernel_path::plain: return train_pair_plain(n_, pair);
    case kernel_path::scalar: return train_pair_scalar(n_, pair);
    case kernel_path::avx2:
    case kernel_path::avx512: return vector_->train_pair(pair);
  }
  assert(false && "a trainer's path is one of the four");
  std::abort();
}

const float* planned_trainer::forward_only(const float* inputs) {
  if (vector_ == nullptr) return forward_plain(n_, inputs);
  return vector_->forward_only(inputs);
}

// On the record paths the pointer leads into the network's ERROR matrix, which the next train_pair
// overwrites, first with targets.
const float* planned_trainer::output_errors() const {
  if (vector_ == nullptr) return n_.ERROR->Matrix[0];
  return vector_->output_errors();
}

// Matrices go out in order, each read as one array from Matrix[0]; `into` must hold the weights of
// all of them.
void planned_trainer::copy_weights(float* into) {
  if (vector_ != nullptr) {
    vector_->copy_weights(into);
    return;
  }
  for (std::size_t l = 0; l < n_.W.size(); ++l) {
    const matrix* w = n_.W[l];
    const std::size_t count = static_cast<std::size_t>(w->Rows) * static_cast<std::size_t>(w->Cols);
    std::copy(w->Matrix[0], w->Matrix[0] + count, into);
    into += count;
  }
}

// The plain and scalar paths have nothing pending here, as they work directly on the record.
void planned_trainer::finish_updates() {
  if (vector_ != nullptr) vector_->finish_updates();
}

void planned_trainer::sync() {
  if (vector_ != nullptr) vector_->sync();
  rest();
}

void planned_trainer::rest() {
  if (vector_ != nullptr) vector_->rest();
}

}  // namespace synova
