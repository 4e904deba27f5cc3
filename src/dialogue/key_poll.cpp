#include "dialogue/key_poll.hpp"

#include <algorithm>

#include "console/console.hpp"
#include "engine/fault.hpp"

namespace synova {

bool key_poll::poll() {
  // A fault in the pairs since the last test is raised before anything is shown.
  check_float_faults();
  const bool waiting = console().key_waiting();
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (timed_) {
    const double elapsed =
        static_cast<double>(now.tv_sec - last_.tv_sec) + static_cast<double>(now.tv_nsec - last_.tv_nsec) * 1e-9;
    // At most doubled or halved at a time, so that one slow or fast stretch cannot throw it far.
    const double current = static_cast<double>(stride_);
    const double wanted = elapsed > 0.0 ? current * (interval / elapsed) : 2.0 * current;
    const double step = std::clamp(wanted, 0.5 * current, 2.0 * current);
    stride_ = static_cast<long>(std::clamp(step, 1.0, static_cast<double>(longest_stride)));
  }
  last_ = now;
  timed_ = true;
  unpolled_ = stride_;
  return waiting;
}

}  // namespace synova
