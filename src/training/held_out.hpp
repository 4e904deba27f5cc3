// Held-out pairs watched while training: measured after every pass without an update, the best
// pass (the lowest mse, the first on ties) kept with an exact copy of its weights, and a patience
// that tells when too many passes have gone by without a better one.
#pragma once

#include <vector>

#include "engine/network.hpp"
#include "engine/trainer.hpp"
#include "training/measuring.hpp"
#include "training/pass_measures.hpp"

namespace synova {

// The best pass and the patience, apart from any network: the lowest mse so far, the first pass
// to reach it, and whether `patience` passes have gone by since without a strictly lower one.
class best_pass_rule {
 public:
  explicit best_pass_rule(long patience) : patience_(patience) {}
  // The mse of pass `pass`, passes offered in order: true when it is the new best. A no-number
  // is never one (a fault has stopped the run before it could matter).
  bool offer(long pass, double mse) {
    if (best_pass_ != 0 && !(mse < best_mse_)) return false;
    if (best_pass_ == 0 && mse != mse) return false;
    best_pass_ = pass;
    best_mse_ = mse;
    return true;
  }
  bool ran_out(long pass) const { return patience_ > 0 && best_pass_ != 0 && pass - best_pass_ >= patience_; }
  long best_pass() const { return best_pass_; }  // 0 before any

 private:
  long patience_;
  long best_pass_ = 0;
  double best_mse_ = 0.0;
};

struct held_out_settings {
  const float* pairs = nullptr;  // inputs then targets, as the training pairs; outlives the watch
  int count = 0;                 // at least 1
  long patience = 0;             // passes without a lower mse that stop the run; 0: never
  bool keep_best = true;         // keep a copy of the best pass's weights
};

class held_out_watch {
 public:
  // n: the network being trained, its tolerance set: within is counted at it. Every storage the
  // watch needs is had here, before any pair is trained.
  held_out_watch(const network& n, const held_out_settings& settings);

  // After pass `pass` (every update made, t still training n): measures the network. True when
  // the patience has run out at this pass.
  bool after_pass(trainer& t, long pass);

  const pass_measures& last() const { return last_; }
  const pass_measures& best() const { return best_; }
  long best_pass() const { return rule_.best_pass(); }  // 0 before the first pass

  // Puts the best pass's weights into n, once its trainer has ended; nothing before a pass.
  void restore_best(network& n) const;

 private:
  held_out_settings settings_;
  pair_measure measure_;
  best_pass_rule rule_;
  pass_measures last_;
  pass_measures best_;
  std::vector<float> best_weights_;  // W[0], W[1], ... row-major
};

}  // namespace synova
