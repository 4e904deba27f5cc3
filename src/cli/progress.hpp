// Progress of a long run: a clock thread raises a flag about once a second, which the run
// reads once per pass (one load), so that timing costs the training loop nothing. Where no
// thread can be started, the run reads the clock itself at each pass.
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
    if (!clock_.joinable()) return take_by_the_clock();
    if (!due_.load(std::memory_order_relaxed)) return false;
    due_.store(false, std::memory_order_relaxed);
    return true;
  }

 private:
  bool take_by_the_clock();

  std::chrono::milliseconds period_;
  std::chrono::steady_clock::time_point next_;  // without a clock thread: when the next period ends
  std::atomic<bool> due_{false};
  std::mutex lock_;
  std::condition_variable wake_;
  bool ending_ = false;
  std::thread clock_;
};

// The progress line on standard error: rewritten in place on a terminal, one line per report
// elsewhere. A report never waits: one that cannot be written at once (a pipe nobody reads, a
// stopped pager) is dropped, so that training, and an interrupt, go on.
class progress_line {
 public:
  progress_line();
  ~progress_line();
  progress_line(const progress_line&) = delete;
  progress_line& operator=(const progress_line&) = delete;
  // Pass number, the measures of the last whole pass (and of the held-out pairs after it, where
  // there are any), and the rate since the last report.
  void report(long pass, const pass_measures& training, const pass_measures* held_out);
  // The last report, and the end of the line on a terminal.
  void finish(long pass, const pass_measures& training, const pass_measures* held_out);

 private:
  void show(const char* text, std::size_t size);

  int fd_;  // standard error, or a description of its own that never blocks
  bool own_fd_;
  bool terminal_;
  std::chrono::steady_clock::time_point last_time_;
  long last_pass_ = 0;
  double rate_ = 0.0;
};

}  // namespace synova::cli
