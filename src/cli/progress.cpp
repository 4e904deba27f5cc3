// The clock thread and the progress line's text.
#include "cli/progress.hpp"

#include <unistd.h>

#include <cstdio>
#include <system_error>

namespace synova::cli {

ticker::ticker(std::chrono::milliseconds period)
    : period_(period), next_(std::chrono::steady_clock::now() + period) {
  try {
    clock_ = std::thread([this, period] {
      std::unique_lock<std::mutex> held(lock_);
      while (!wake_.wait_for(held, period, [this] { return ending_; })) due_.store(true, std::memory_order_relaxed);
    });
  } catch (const std::system_error&) {
    // No thread to be had (a process limit, a pids cgroup): take() reads the clock.
  }
}

bool ticker::take_by_the_clock() {
  const auto now = std::chrono::steady_clock::now();
  if (now < next_) return false;
  next_ = now + period_;
  return true;
}

ticker::~ticker() {
  if (!clock_.joinable()) return;
  {
    const std::lock_guard<std::mutex> held(lock_);
    ending_ = true;
  }
  wake_.notify_one();
  clock_.join();
}

progress_line::progress_line() : terminal_(isatty(STDERR_FILENO) == 1), last_time_(std::chrono::steady_clock::now()) {}

void progress_line::report(long pass, float max_error) {
  const auto now = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(now - last_time_).count();
  if (seconds > 0.0 && pass > last_pass_) rate_ = static_cast<double>(pass - last_pass_) / seconds;
  last_time_ = now;
  last_pass_ = pass;
  // On a terminal the line is rewritten where it stands, and what the last one had beyond it erased.
  std::fprintf(stderr, "%spass %ld  max error %f  %.0f passes/s%s", terminal_ ? "\r" : "", pass,
               static_cast<double>(max_error), rate_, terminal_ ? "\x1b[K" : "\n");
  std::fflush(stderr);
}

void progress_line::finish(long pass, float max_error) {
  report(pass, max_error);
  if (terminal_) std::fputs("\n", stderr);
}

}  // namespace synova::cli
