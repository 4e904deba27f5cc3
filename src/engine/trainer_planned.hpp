// A trainer built to a plan, with nothing left to choose: the plan's path on its threads. The
// choice of a plan times these on a scratch network; trainer (trainer.hpp), which says what each
// operation does, builds one to the plan chosen.
#pragma once

#include <memory>

#include "engine/network.hpp"
#include "engine/trainer_plan.hpp"

namespace synova {

class vector_trainer;

class planned_trainer {
 public:
  planned_trainer(network& n, const trainer_plan& plan);
  ~planned_trainer();  // syncs
  planned_trainer(const planned_trainer&) = delete;
  planned_trainer& operator=(const planned_trainer&) = delete;

  int train_pair(const float* pair);
  const float* forward_only(const float* inputs);
  const float* output_errors() const;
  void copy_weights(float* into);
  void finish_updates();
  void sync();
  void rest();

  kernel_path path() const { return path_; }
  int threads() const { return threads_; }

 private:
  network& n_;
  kernel_path path_;
  int threads_;
  std::unique_ptr<vector_trainer> vector_;  // for the vector paths
};

}  // namespace synova
