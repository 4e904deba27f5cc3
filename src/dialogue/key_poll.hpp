// The keyboard test made between training pairs, cheap enough for the smallest network.
#pragma once

#include <time.h>

namespace synova {

// The keyboard test between pairs. A real test is a system call, too slow to make before
// every pair of a small network: between two real tests a stride of pairs goes unpolled,
// calibrated so that real tests come about a millisecond apart.
class key_poll {
 public:
  // The next test is a real one, and the time until it says nothing about the pace of
  // training (the user was at a prompt): calibration starts afresh from it.
  void restart() {
    unpolled_ = 0;
    timed_ = false;
  }

  bool key_pressed() {
    if (unpolled_ > 0) {
      --unpolled_;
      return false;
    }
    return poll();
  }

 private:
  bool poll();

  static constexpr double interval = 1e-3;  // seconds wanted between real tests
  static constexpr long longest_stride = 1L << 24;

  long stride_ = 1;     // pairs let through between two real tests
  long unpolled_ = 0;   // pairs still to be let through before the next real test
  bool timed_ = false;  // last_ is the time of a real test made while training ran
  timespec last_{};
};

}  // namespace synova
