// The passes of a training run over pairs held in memory: online back-propagation pair by pair,
// a pass counted at the end of every whole pass over the pairs, until one whole pass needs no
// update. Shared by every face, so that all count passes alike and compute the same bits.
#pragma once

#include <cstddef>

#include "engine/network.hpp"
#include "engine/trainer.hpp"
#include "training/pass_measures.hpp"

namespace synova {

class pass_loop {
 public:
  // pairs: obs pairs one after another, each its inputs then its targets; it must outlive the
  // loop. Starts a run: no pass counted, MAXERR and LastCycleMAXERR zero.
  pass_loop(network& n, const float* pairs, int obs);

  // Presents pairs through `pairs` until a whole pass needs no update (true) or stop() asks to
  // stop before the next pair (false). stop() is asked before every pair; at the end of every
  // pass, with the pass counted, LastCycleMAXERR and the pass's measures set and every held
  // update made, after_pass() runs. A run stopped mid-pass goes on where it stopped.
  template <typename Stop, typename AfterPass>
  bool run(trainer& pairs, Stop&& stop, AfterPass&& after_pass);

  // After convergence: the next pass starts from the first pair; the count and MAXERR go on.
  void go_on();

  // The next pair to present.
  const float* cursor() const { return cursor_; }
  long cycle() const { return cycle_; }
  float LastCycleMAXERR() const { return LastCycleMAXERR_; }
  // The last whole pass: its pairs, LastCycleMAXERR, the mean squared error of the outputs each
  // pair's forward pass gave before its update, and the pairs that needed no update.
  const pass_measures& last_pass() const { return last_pass_; }
  bool converged() const { return trained_ == 'y'; }

 private:
  network& n_;
  const float* first_;
  const float* cursor_;  // the next pair to present
  std::size_t pair_size_;
  int obs_;
  int remaining_;       // pairs still to be presented in this pass
  char trained_ = 'a';  // 'a': no update yet this pass; 'n': some; 'y': a whole pass without
  long cycle_ = 0;
  float LastCycleMAXERR_ = 0.0f;
  error_sum errors_;  // of the pass in hand
  pass_measures last_pass_;
};

template <typename Stop, typename AfterPass>
bool pass_loop::run(trainer& pairs, Stop&& stop, AfterPass&& after_pass) {
  // Convergence comes before a stop asked for at the same time.
  while (trained_ != 'y' && !stop()) {
    const int within = pairs.train_pair(cursor_);
    if (within == 0) trained_ = 'n';
    errors_.add(pairs.output_errors(), within != 0);
    cursor_ += pair_size_;
    if (--remaining_ != 0) continue;

    ++cycle_;
    LastCycleMAXERR_ = n_.MAXERR;
    last_pass_ = errors_.measures();
    last_pass_.max_error = LastCycleMAXERR_;
    errors_.clear();
    pairs.finish_updates();
    after_pass();
    if (trained_ == 'a') {
      trained_ = 'y';
    } else {
      remaining_ = obs_;
      cursor_ = first_;
      trained_ = 'a';
      n_.MAXERR = 0.0f;
    }
  }
  pairs.rest();
  return trained_ == 'y';
}

}  // namespace synova
