// The axes of an error curve: where a value lies along an axis, and its ticks with their
// labels. Labels are made from whole numbers and powers of ten, never from a rounded double,
// so they read "0.3", not "0.30000000000000004".
#pragma once

#include <string>
#include <vector>

namespace synova {

struct axis_tick {
  double fraction;    // where along the axis: 0 at its start, 1 at its end
  std::string label;  // empty for a minor tick
};

struct axis_scale {
  bool logarithmic = false;
  double low = 0.0;   // the axis's start value (1 on a logarithmic axis)
  double high = 1.0;  // its end value
  std::vector<axis_tick> ticks;

  // 0 at low, 1 at high; logarithmic values must be > 0.
  double fraction(double value) const;
};

// The pass axis up to the largest pass drawn: logarithmic from 1 to the next power of ten, or
// linear from 0 to the next tick. largest_pass < 1 (nothing drawn) gives the axis for 10.
axis_scale pass_axis(long long largest_pass, bool linear);

// The error axis from 0 to exactly `largest` (1 when it is 0), ticks at a round step.
axis_scale error_axis(double largest);

// n x 10^exponent written out ("25", "0.025", "4000"), or as "4e12" when long.
std::string decimal_label(long long n, int exponent);

}  // namespace synova
