// The exact way for the rows the float lanes cannot vouch for: every step through double, then
// float, as the plain loops form it.
#include "float_lanes.hpp"

#include <cstdint>
#include <cstring>

namespace synova::float_lanes {

float column_scale(float x) {
  std::uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  const std::uint32_t exponent = (b >> 23) & 0xFF;
  if (exponent == 0 || exponent == 0xFF) return 8.0f;  // zero; the rest is ruled out or flagged
  const std::uint32_t significand = (b & 0x7FFFFF) | 0x800000;
  const int beta = 24 - __builtin_ctz(significand);
  return static_cast<float>(1u << (27 - beta));
}

void exact_rows(const float* packed, std::size_t lanes, std::size_t block, std::size_t cols, const float* x,
                float* net) {
  const float* const first = packed + block * cols * lanes;
  for (std::size_t lane = 0; lane < lanes; ++lane) {
    float sum = 0.0f;
    for (std::size_t k = 0; k < cols; ++k) {
      const double product = static_cast<double>(first[k * lanes + lane]) * static_cast<double>(x[k]);
      sum = static_cast<float>(product + static_cast<double>(sum));
    }
    net[block * lanes + lane] = sum;
  }
}

}  // namespace synova::float_lanes
