// Progress of a long run: a clock thread raises a flag about once a second, which the run
// reads once per pass (one load), so that timing costs the training loop nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "training/pass_measures.hpp"

namespace synova::cli {

class ticker {
 public:
  explicit ticker(std::chrono::milliseconds period);
  ~ticker();
  ticker(const ticker&) = delete;
  ticker& operator=(const ticker&) = delete;

  // True once per period that has passed since it was last taken.
  bool take() {
    if (!due_.load(std::memory_order_relaxed)) return false;
    due_.store(false, std::memory_order_relaxed);
    return true;
  }

 private:
  std::atomic<bool> due_{false};
  std::mutex lock_;
  std::condition_variable wake_;
  bool ending_ = false;
  std::thread clock_;
};

// The progress line on standard error: rewritten in place on a terminal, one line per report
// elsewhere.
class progress_line {
 public:
  progress_line();
  // Pass number, the measures of the last whole pass (and of the held-out pairs after it, where
  // there are any), and the rate since the last report.
  void report(long pass, const pass_measures& training, const pass_measures* held_out);
  // The last report, and the end of the line on a terminal.
  void finish(long pass, const pass_measures& training, const pass_measures* held_out);

 private:
  bool terminal_;
  std::chrono::steady_clock::time_point last_time_;
  long last_pass_ = 0;
  double rate_ = 0.0;
};

}  // namespace synova::cli
