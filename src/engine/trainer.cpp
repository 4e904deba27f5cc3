#include "engine/trainer.hpp"

#include "engine/trainer_scalar.hpp"
#include "engine/trainer_vector.hpp"

namespace synova {

trainer::trainer(network& n) : trainer(n, path_for(n)) {}

trainer::trainer(network& n, kernel_path path) : n_(n), path_(path_available(path) ? path : kernel_path::plain) {
  if (path_ == kernel_path::avx2 || path_ == kernel_path::avx512) vector_ = std::make_unique<vector_trainer>(n, path_);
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

void trainer::finish_updates() {
  if (vector_ != nullptr) vector_->finish_updates();
}

void trainer::sync() {
  if (vector_ != nullptr) vector_->sync();
}

}  // namespace synova
