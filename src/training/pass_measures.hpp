// The measures of a pass or of a set of pairs, from the errors the engine forms (target - output,
// each a float) in the order of the pairs, so that they are the same on every machine and
// thread count.
#pragma once

#include <cmath>
#include <cstddef>

namespace synova {

struct pass_measures {
  long pairs = 0;       // pairs measured
  float max_error = 0;  // the largest |target - output|
  double mse = 0;       // mean over pairs x outputs of (target - output)^2
  long within = 0;      // pairs whose every output was within the tolerance
};

// Sums the errors of pair after pair. Each error is squared and added in double, pair order
// then output order; a float's square is exact in double, so only the additions round.
class error_sum {
 public:
  explicit error_sum(std::size_t outputs = 1) : outputs_(outputs) {}

  void clear() {
    pairs_ = 0;
    squares_ = 0.0;
    within_ = 0;
    largest_ = 0.0f;
  }

  // A pair's errors; `within`: every output was within the tolerance.
  void add(const float* errors, bool within) {
    double sum = squares_;
    for (std::size_t i = 0; i < outputs_; ++i) {
      const double e = static_cast<double>(errors[i]);
      sum += e * e;
    }
    squares_ = sum;
    ++pairs_;
    if (within) ++within_;
  }

  // The same, with the largest |error| kept too (a pass's training figure is the engine's MAXERR).
  void add_with_largest(const float* errors, bool within) {
    for (std::size_t i = 0; i < outputs_; ++i) {
      const float z = std::fabs(errors[i]);
      if (z > largest_) largest_ = z;
    }
    add(errors, within);
  }

  long pairs() const { return pairs_; }

  // The measures so far (max_error as kept by add_with_largest).
  pass_measures measures() const {
    pass_measures m;
    m.pairs = pairs_;
    m.max_error = largest_;
    m.within = within_;
    if (pairs_ > 0) m.mse = squares_ / (static_cast<double>(pairs_) * static_cast<double>(outputs_));
    return m;
  }

 private:
  std::size_t outputs_;
  long pairs_ = 0;
  double squares_ = 0.0;
  long within_ = 0;
  float largest_ = 0.0f;
};

// Whether every one of `count` errors is within the tolerance, as the engine decides it.
inline bool all_within(const float* errors, std::size_t count, float tolerance) {
  for (std::size_t i = 0; i < count; ++i)
    if (std::fabs(errors[i]) > tolerance) return false;
  return true;
}

}  // namespace synova
