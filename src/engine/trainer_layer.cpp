#include "engine/trainer_layer.hpp"

#include <algorithm>
#include <cmath>

namespace synova {

double largest_magnitude(const std::vector<double>& weights) {
  std::uint32_t largest = 0;
  for (const double w : weights) largest = std::max(largest, magnitude_bits(static_cast<float>(w)));
  return largest < infinity_bits ? static_cast<double>(std::bit_cast<float>(largest)) : HUGE_VAL;
}

// Each weight moves by at most |delta beta x|, and the margin covers every rounding.
double grown_bound(double bound, double beta, std::uint32_t delta_bits, std::uint32_t x_bits) {
  const double step = std::fabs(beta) * static_cast<double>(std::bit_cast<float>(delta_bits)) *
                      static_cast<double>(std::bit_cast<float>(x_bits));
  return (bound + step) * (1.0 + 0x1p-20);
}

// Every partial sum is within (1 + 2^-23)^n of the sum of |w x|, which is at most
// row_size x max |x|, and n < 2^15 keeps that factor below 1.004.
bool sum_stays_in_range(double row_size, std::uint32_t largest) {
  return largest < infinity_bits && std::isless(row_size * static_cast<double>(std::bit_cast<float>(largest)), 1e38);
}

}  // namespace synova
