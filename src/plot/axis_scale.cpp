// Axis scales: round steps of 1, 2 or 5 times a power of ten, about as many ticks as fit.
#include "plot/axis_scale.hpp"

#include <cmath>

namespace synova {

namespace {

// The smallest round step (1, 2 or 5 x 10^exponent) not below `raw` (> 0, finite).
struct round_step {
  long long mantissa;
  int exponent;
  double value() const { return static_cast<double>(mantissa) * std::pow(10.0, exponent); }
};

round_step step_at_least(double raw) {
  int exponent = static_cast<int>(std::floor(std::log10(raw)));
  const double scaled = raw / std::pow(10.0, exponent);
  long long mantissa = scaled <= 1.0 ? 1 : scaled <= 2.0 ? 2 : scaled <= 5.0 ? 5 : 10;
  if (mantissa == 10) {
    mantissa = 1;
    ++exponent;
  }
  return {mantissa, exponent};
}

}  // namespace

double axis_scale::fraction(double value) const {
  if (logarithmic) return (std::log10(value) - std::log10(low)) / (std::log10(high) - std::log10(low));
  return (value - low) / (high - low);
}

std::string decimal_label(long long n, int exponent) {
  if (n == 0) return "0";
  while (n % 10 == 0) {
    n /= 10;
    ++exponent;
  }
  std::string digits = std::to_string(n);
  const int length = static_cast<int>(digits.size());
  if (exponent >= 0) {
    if (length + exponent > 7) return digits + "e" + std::to_string(exponent);
    return digits + std::string(static_cast<std::size_t>(exponent), '0');
  }
  const int decimals = -exponent;
  if (decimals > 8) return digits + "e" + std::to_string(exponent);
  if (length <= decimals) digits.insert(0, static_cast<std::size_t>(decimals - length + 1), '0');
  digits.insert(digits.size() - static_cast<std::size_t>(decimals), 1, '.');
  return digits;
}

axis_scale pass_axis(long long largest_pass, bool linear) {
  axis_scale axis;
  if (largest_pass < 1) largest_pass = 10;
  if (linear) {
    // About eight ticks, whole passes apart.
    const double raw = static_cast<double>(largest_pass) / 8.0;
    const round_step step = raw <= 1.0 ? round_step{1, 0} : step_at_least(raw);
    const double width = step.value();
    const double steps = std::ceil(static_cast<double>(largest_pass) / width);
    axis.low = 0.0;
    axis.high = steps * width;
    for (long long k = 0; k <= static_cast<long long>(steps); ++k)
      axis.ticks.push_back({static_cast<double>(k) / steps, decimal_label(k * step.mantissa, step.exponent)});
    return axis;
  }
  // Whole decades; at most about eight labelled, the others and the multiples 2 to 9 as minor ticks.
  int decades = 0;
  unsigned long long end = 1;
  while (end < static_cast<unsigned long long>(largest_pass) || decades == 0) {
    end *= 10;
    ++decades;
  }
  axis.logarithmic = true;
  axis.low = 1.0;
  axis.high = std::pow(10.0, decades);
  const int label_every = (decades + 7) / 8;
  for (int d = 0; d <= decades; ++d) {
    const double at = static_cast<double>(d) / decades;
    axis.ticks.push_back({at, d % label_every == 0 ? decimal_label(1, d) : std::string()});
    if (d == decades || decades > 12) continue;
    for (int m = 2; m <= 9; ++m) axis.ticks.push_back({(d + std::log10(m)) / decades, std::string()});
  }
  return axis;
}

axis_scale error_axis(double largest) {
  axis_scale axis;
  // Errors too small to step through stand on an axis that still has room for them.
  axis.high = largest == 0.0 ? 1.0 : std::max(largest, 1e-300);
  const round_step step = step_at_least(axis.high / 5.0);
  const double width = step.value();
  for (long long k = 0; k <= 10; ++k) {
    const double at = static_cast<double>(k) * width / axis.high;
    if (at > 1.0 + 1e-12) break;
    axis.ticks.push_back({at, decimal_label(k * step.mantissa, step.exponent)});
  }
  return axis;
}

}  // namespace synova
