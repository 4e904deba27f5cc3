// The per-node vector kernels against the plain loops they replace, on runs of every length
// up to past two vectors, with values that are NaNs or infinite among them.
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/kernels.hpp"
#include "engine/trainer.hpp"
#include "support/bit_compare.hpp"

namespace synova {
namespace {

// Each test runs an AVX2 kernel and a scalar reference on the same leading run of a fixed array
// and compares the results, skipping when the processor has no AVX2. For output errors,
// plain_errors and vector_errors both fill an error_result. Each clears the floating-point
// exception flags before its arithmetic and reads them right after, so neither sees what the other
// raised.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
// Inexact and underflow stay out, since ordinary rounding raises inexact and would say nothing
// about faults.
constexpr int fault_flags = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

// Outputs and targets with ordinary misses, exact hits, a miss exactly at epsilon, a
// NaN on either side (one after a large miss and before a smaller one in the same
// lane), and an infinite target.
const float outputs[] = {0.1f, 0.9f, nan, 0.5f, 0.1f, 0.75f, 0.5f, 0.3f, 0.6f, 0.2f, 0.45f, 0.7f, 0.05f, 0.95f};
const float targets[] = {1.0f, 1.0f, 1.0f, 0.5f, nan, 1.0f, 0.3f, 0.3f, 0.0f, 0.3f, 0.45f, inf, 0.0f, 1.0f};
// 0.25 is exact in binary, so the pair 1.0 and 0.75 misses by precisely epsilon, which the strict
// comparison still counts as within.
constexpr float epsilon = 0.25f;

struct error_result {
  std::vector<float> error;
  // Goes in as the largest error so far and comes out raised if a miss exceeds it.
  float maxerr;
  // 1 while no miss is above epsilon. A NaN miss does not clear it.
  int within;
  int flags;
};

// The cases raise the invalid flag on purpose; none is left behind for the tests after them.
class NodeKernels : public testing::Test {
 protected:
  void TearDown() override { std::feclearexcept(FE_ALL_EXCEPT); }
};

error_result plain_errors(std::size_t first, std::size_t count, float maxerr) {
  // With count 0 the loop changes nothing, so the result is within 1 and the caller's maxerr.
  error_result r{std::vector<float>(count), maxerr, 1, 0};
  std::feclearexcept(FE_ALL_EXCEPT);
  for (std::size_t i = 0; i < count; ++i) {
    // The difference is taken in double and rounded to float once, when stored.
    const double d = static_cast<double>(targets[first + i]) - static_cast<double>(outputs[first + i]);
    r.error[i] = static_cast<float>(d);
    const auto z = static_cast<float>(std::fabs(d));
    // With a NaN both ordered comparisons are false, so within and maxerr keep their values, but
    // the comparison raises FE_INVALID. That is how the quiet NaNs here reach the flags.
    if (z > epsilon) r.within = 0;
    if (z > r.maxerr) r.maxerr = z;
  }
  r.flags = std::fetestexcept(fault_flags);
  return r;
}

error_result vector_errors(std::size_t first, std::size_t count, float maxerr) {
  error_result r{std::vector<float>(count), maxerr, 0, 0};
  std::feclearexcept(FE_ALL_EXCEPT);
  // The 0 that within started with is replaced by the kernel's return value, while r.maxerr and
  // r.error are filled through the arguments.
  r.within = kernels::output_errors_avx2(targets + first, outputs + first, count, epsilon, r.maxerr, r.error.data());
  r.flags = std::fetestexcept(fault_flags);
  return r;
}

TEST_F(NodeKernels, OutputErrorsAreThoseOfThePlainLoop) {
  if (!path_available(kernel_path::avx2)) GTEST_SKIP() << "no AVX2 on this processor";
  // Moving the start by 0 to 3 puts each value in different vector lanes, and the counts from 0 up
  // cover empty runs, full vectors and leftovers. A starting MAXERR of 0.6 equals the miss of the
  // pair 0.6 and 0.0, which must not raise it.
  for (std::size_t first = 0; first < 4; ++first)
    for (std::size_t count = 0; first + count <= std::size(outputs); ++count)
      for (const float maxerr : {0.0f, 0.6f, 2.0f}) {
        SCOPED_TRACE(testing::Message() << "from " << first << ", " << count << " outputs, MAXERR " << maxerr);
        const error_result expected = plain_errors(first, count, maxerr);
        const error_result got = vector_errors(first, count, maxerr);
        EXPECT_EQ(test::first_mismatch("error", got.error.data(), expected.error.data(), count), "");
        EXPECT_EQ(std::bit_cast<std::uint32_t>(got.maxerr), std::bit_cast<std::uint32_t>(expected.maxerr));
        EXPECT_EQ(got.within, expected.within);
        EXPECT_EQ(got.flags, expected.flags);
      }
}

TEST_F(NodeKernels, WideningAndLargestMagnitudeMatchThePlainLoop) {
  if (!path_available(kernel_path::avx2)) GTEST_SKIP() << "no AVX2 on this processor";
  const float values[] = {0.5f, -3.0f, 0.0f, -0.0f, 1e-40f, -7.5f, 2.0f, 1e30f, -inf, 0.25f, nan, -1.0f, 4.0f, 9.0f,
                          -0.125f, 3.0f, 6.0f, -2.5f, 1.5f};
  for (std::size_t count = 0; count <= std::size(values); ++count) {
    SCOPED_TRACE(testing::Message() << count << " values");
    // With the sign bit cleared, float bits order as integers by magnitude, and NaNs rank above
    // infinity. Two values give 0x40400000, from -3.0; nine give 0x7F800000, from -inf; eleven or
    // more give the NaN's bits. An empty run gives 0.
    std::uint32_t expected = 0;
    for (std::size_t i = 0; i < count; ++i)
      expected = std::max(expected, std::bit_cast<std::uint32_t>(values[i]) & 0x7FFFFFFFu);
    std::vector<double> wide(count);
    EXPECT_EQ(kernels::widen_avx2(values, wide.data(), count), expected);
    EXPECT_EQ(kernels::largest_bits_avx2(values, count), expected);
    // Comparing bits tells -0.0 from 0.0 and lets a NaN match itself, which == would not.
    for (std::size_t i = 0; i < count; ++i)
      EXPECT_EQ(std::bit_cast<std::uint64_t>(wide[i]), std::bit_cast<std::uint64_t>(static_cast<double>(values[i])))
          << "value " << i;
  }
}

TEST_F(NodeKernels, LogisticSignalsAreThoseOfThePlainLoop) {
  if (!path_available(kernel_path::avx2)) GTEST_SKIP() << "no AVX2 on this processor";
  const float y[] = {0.5f, 0.999f, 1e-30f, 0.0f, 1.0f, 0.3f, nan, 0.75f, 0.125f, 0.01f};
  const float signal[] = {0.5f, -2.0f, 1e30f, -0.0f, 3.0f, 1e-38f, 1.0f, -inf, 0.2f, 1e38f};
  for (std::size_t count = 0; count <= std::size(y); ++count)
    for (const bool keep_slopes : {false, true}) {
      SCOPED_TRACE(testing::Message() << count << " nodes" << (keep_slopes ? ", slopes kept" : ""));
      std::vector<float> slope(count), delta(count), expected_slope(count), expected_delta(count);
      for (std::size_t i = 0; i < count; ++i) {
        const double v = static_cast<double>(y[i]);
        // The slope is rounded to float before it multiplies the signal, and the kernel must round
        // there too or last bits could differ. For y 0.5 and signal 0.5, the slope is 0.25 and the
        // delta 0.125.
        expected_slope[i] = static_cast<float>(v * (1.0 - v));
        expected_delta[i] = static_cast<float>(static_cast<double>(expected_slope[i]) * static_cast<double>(signal[i]));
      }
      // The signals are overwritten in place, as the trainer does for a hidden layer.
      delta.assign(signal, signal + count);
      // Input signals and output deltas share one buffer, so a signal must be read before its
      // delta is stored. A null slope pointer asks for deltas alone.
      kernels::logistic_deltas_avx2(y, delta.data(), keep_slopes ? slope.data() : nullptr, delta.data(), count);
      EXPECT_EQ(test::first_mismatch("delta", delta.data(), expected_delta.data(), count), "");
      if (keep_slopes) {
        EXPECT_EQ(test::first_mismatch("slope", slope.data(), expected_slope.data(), count), "");
      }
    }
}

}  // namespace
}  // namespace synova
