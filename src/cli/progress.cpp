// The clock thread and the progress line's text.
#include "cli/progress.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "training/measure_text.hpp"

namespace synova::cli {

ticker::ticker(std::chrono::milliseconds period) : period_(period), next_(std::chrono::steady_clock::now() + period) {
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

namespace {

// A pipe, a FIFO or a terminal can make a write wait: a description of its own, opened anew
// through /proc, takes O_NONBLOCK without changing standard error for anyone else sharing it.
// -1 for a file, which never makes a write wait, and where /proc is not to be had.
int description_that_never_waits() {
  struct stat st;
  if (fstat(STDERR_FILENO, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) return -1;
  return open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

progress_line::progress_line()
    : fd_(description_that_never_waits()),
      own_fd_(fd_ >= 0),
      terminal_(isatty(STDERR_FILENO) == 1),
      last_time_(std::chrono::steady_clock::now()) {
  if (!own_fd_) fd_ = STDERR_FILENO;
}

progress_line::~progress_line() {
  if (own_fd_) close(fd_);
}

// At once or not at all: a socket, or a pipe without /proc, is asked first whether it has room.
void progress_line::show(const char* text, std::size_t size) {
  if (!own_fd_) {
    pollfd room{fd_, POLLOUT, 0};
    if (poll(&room, 1, 0) != 1 || (room.revents & POLLOUT) == 0) return;
  }
  for (std::size_t done = 0; done < size;) {
    const ssize_t written = write(fd_, text + done, size - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    done += static_cast<std::size_t>(written);
  }
}

void progress_line::report(long pass, const pass_measures& training, const pass_measures* held_out) {
  const auto now = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(now - last_time_).count();
  if (seconds > 0.0 && pass > last_pass_) rate_ = static_cast<double>(pass - last_pass_) / seconds;
  last_time_ = now;
  last_pass_ = pass;
  // On a terminal the line is rewritten where it stands, and what the last one had beyond it erased.
  std::string measures = "  mse ";
  append_significant6(measures, training.mse);
  measures += "  within " + std::to_string(training.within) + "/" + std::to_string(training.pairs);
  if (held_out != nullptr) {
    measures += "  validation mse ";
    append_significant6(measures, held_out->mse);
  }
  char head[64];
  const int size = std::snprintf(head, sizeof head, "%spass %ld  max error %f", terminal_ ? "\r" : "", pass,
                                 static_cast<double>(training.max_error));
  char tail[64];
  const int tail_size = std::snprintf(tail, sizeof tail, "  %.0f passes/s%s", rate_, terminal_ ? "\x1b[K" : "\n");
  if (size <= 0 || tail_size <= 0) return;
  std::string line(head, std::min(static_cast<std::size_t>(size), sizeof head - 1));
  line += measures;
  line.append(tail, std::min(static_cast<std::size_t>(tail_size), sizeof tail - 1));
  show(line.data(), line.size());
}

void progress_line::finish(long pass, const pass_measures& training, const pass_measures* held_out) {
  report(pass, training, held_out);
  if (terminal_) show("\n", 1);
}

}  // namespace synova::cli
