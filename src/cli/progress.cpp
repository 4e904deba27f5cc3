// The clock thread and the progress line's text.
#include "cli/progress.hpp"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "training/measure_text.hpp"

namespace synova::cli {

ticker::ticker(std::chrono::milliseconds period)
    : clock_([this, period] {
        std::unique_lock<std::mutex> held(lock_);
        while (!wake_.wait_for(held, period, [this] { return ending_; }))
          due_.store(true, std::memory_order_relaxed);
      }) {}

ticker::~ticker() {
  {
    const std::lock_guard<std::mutex> held(lock_);
    ending_ = true;
  }
  wake_.notify_one();
  clock_.join();
}

progress_line::progress_line() : terminal_(isatty(STDERR_FILENO) == 1), last_time_(std::chrono::steady_clock::now()) {}

void progress_line::report(long pass, const pass_measures& training, const pass_measures* held_out) {
  const auto now = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(now - last_time_).count();
  if (seconds > 0.0 && pass > last_pass_) rate_ = static_cast<double>(pass - last_pass_) / seconds;
  last_time_ = now;
  last_pass_ = pass;
  std::string measures = "  mse ";
  append_significant6(measures, training.mse);
  measures += "  within " + std::to_string(training.within) + "/" + std::to_string(training.pairs);
  if (held_out != nullptr) {
    measures += "  validation mse ";
    append_significant6(measures, held_out->mse);
  }
  // On a terminal the line is rewritten where it stands, and what the last one had beyond it erased.
  std::fprintf(stderr, "%spass %ld  max error %f%s  %.0f passes/s%s", terminal_ ? "\r" : "", pass,
               static_cast<double>(training.max_error), measures.c_str(), rate_, terminal_ ? "\x1b[K" : "\n");
  std::fflush(stderr);
}

void progress_line::finish(long pass, const pass_measures& training, const pass_measures* held_out) {
  report(pass, training, held_out);
  if (terminal_) std::fputs("\n", stderr);
}

}  // namespace synova::cli
