#include "engine/trainer.hpp"

#include <algorithm>

#include "engine/trainer_choice.hpp"
#include "engine/trainer_scalar.hpp"
#include "engine/trainer_vector.hpp"

namespace synova {

trainer::trainer(network& n) : trainer(n, trainer_options{}) {}

trainer::trainer(network& n, kernel_path path) : trainer(n, trainer_options{.path = path, .threads = 1, .shared_from = default_shared_from, .cores = {}}) {}

trainer::trainer(network& n, const trainer_options& options) : n_(n) {
  const trainer_plan plan = plan_for(n, options.path, options.threads);
  path_ = plan.path;
  const bool vector = path_ == kernel_path::avx2 || path_ == kernel_path::avx512;
  threads_ = vector ? plan.threads : 1;
  if (vector) vector_ = std::make_unique<vector_trainer>(n, path_, threads_, options.shared_from, options.cores);
}

trainer::~trainer() { sync(); }

int trainer::train_pair(const float* pair) {
  switch (path_) {
    case kernel_path::plain: return train_pair_plain(n_, pair);
    case kernel_path::scalar: return train_pair_scalar(n_, pair);
    default: return vector_->train_pair(pair);
  }
}

const float* trainer::forward_only(const float* inputs) {
  if (vector_ == nullptr) return forward_plain(n_, inputs);
  return vector_->forward_only(inputs);
}

const float* trainer::output_errors() const {
  if (vector_ == nullptr) return n_.ERROR->Matrix[0];
  return vector_->output_errors();
}

void trainer::copy_weights(float* into) {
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

void trainer::finish_updates() {
  if (vector_ != nullptr) vector_->finish_updates();
}

void trainer::sync() {
  if (vector_ != nullptr) vector_->sync();
  rest();
}

void trainer::rest() {
  if (vector_ != nullptr) vector_->rest();
}

}  // namespace synova
