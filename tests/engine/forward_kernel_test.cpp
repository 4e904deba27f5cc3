// The AVX-512 forward kernel over many blocks, where each partial sum is rounded to float
// precision by arithmetic rather than by conversions: every float tie and its neighbours, and
// random sums over the whole float range, tiny ones included, against the plain loop.
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/kernels.hpp"
#include "engine/trainer.hpp"
#include "support/bit_compare.hpp"

namespace synova {
namespace {

// Rows of two weights each, summed with both inputs 1.0 or with given inputs.
class two_column_rows {
 public:
  static constexpr std::size_t blocks = 64;  // many blocks: the arithmetic rounding applies
  static constexpr std::size_t rows = blocks * 8;

  void set(std::size_t row, float first, float second) {
    packed_[(row / 8) * 16 + row % 8] = static_cast<double>(first);
    packed_[(row / 8) * 16 + 8 + row % 8] = static_cast<double>(second);
    expected_[row] = plain_sum(first, second);
  }

  void set_inputs(float x0, float x1) {
    x_[0] = x0;
    x_[1] = x1;
  }

  // The plain arithmetic: each product and addition in double, the sum rounded to float.
  float plain_sum(float w0, float w1) const {
    float sum = static_cast<float>(static_cast<double>(w0) * static_cast<double>(x_[0]) + 0.0);
    return static_cast<float>(static_cast<double>(w1) * static_cast<double>(x_[1]) + static_cast<double>(sum));
  }

  std::string first_mismatch() const {
    const double xd[2] = {static_cast<double>(x_[0]), static_cast<double>(x_[1])};
    std::vector<float> net(rows);
    kernels::forward_avx512(packed_.data(), nullptr, blocks, 2, xd, x_, true, net.data());
    return test::first_mismatch("net", net.data(), expected_.data(), rows);
  }

 private:
  std::vector<double> packed_ = std::vector<double>(rows * 2, 0.0);
  std::vector<float> expected_ = std::vector<float>(rows, 0.0f);
  float x_[2] = {1.0f, 1.0f};
};

bool avx512_available() { return path_available(kernel_path::avx512); }

float from_bits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

// b + h for every float b in [1, 2) of either sign, with h half the spacing of floats there
// (a tie, which goes to the even neighbour), or just above or below half of it: the double sum
// is exact, and its rounding to float must be that of a conversion. Scaling by powers of two
// changes none of these roundings while the sums stay normal floats.
TEST(ForwardKernel, EveryTieAndItsNeighboursRoundAsAConversionDoes) {
  if (!avx512_available()) GTEST_SKIP() << "no AVX-512 here";
  const float halves[] = {0x1p-24f, 0x1.000002p-24f, 0x1.fffffep-25f};
  two_column_rows rows;
  std::size_t row = 0;
  for (std::uint32_t mantissa = 0; mantissa < (1u << 23); ++mantissa)
    for (const std::uint32_t sign : {0u, 0x80000000u})
      for (const float half : halves)
        for (const float h : {half, -half}) {
          rows.set(row, from_bits(sign | 0x3F800000u | mantissa), h);
          if (++row == two_column_rows::rows) {
            const std::string mismatch = rows.first_mismatch();
            ASSERT_EQ(mismatch, "") << "mantissa " << mantissa;
            row = 0;
          }
        }
}

// Random weights and inputs of every magnitude, so that some partial sums are tiny floats or
// cancel to them, where float rounding is coarser than 24 bits and the kernel must notice.
TEST(ForwardKernel, RandomSumsOverTheWholeRangeGiveThePlainBits) {
  if (!avx512_available()) GTEST_SKIP() << "no AVX-512 here";
  std::mt19937 rng(17);
  // Exponents are drawn so that the products and sums stay within the float range.
  std::uniform_int_distribution<std::uint32_t> exponent(1, 190);
  std::uniform_int_distribution<std::uint32_t> mantissa(0, (1u << 23) - 1);
  std::bernoulli_distribution negative(0.5);
  std::bernoulli_distribution subnormal(0.02);
  std::bernoulli_distribution cancel(0.2);
  const auto random_float = [&] {
    const std::uint32_t e = subnormal(rng) ? 0 : exponent(rng);
    return from_bits((negative(rng) ? 0x80000000u : 0u) | (e << 23) | mantissa(rng));
  };
  for (int round = 0; round < 400; ++round) {
    two_column_rows rows;
    const float x0 = from_bits(0x3F800000u | mantissa(rng));
    const float x1 = round % 2 == 0 ? 1.0f : random_float();
    rows.set_inputs(x0, x1);
    for (std::size_t r = 0; r < two_column_rows::rows; ++r) {
      const float w0 = random_float();
      // Some second terms nearly cancel the first, leaving a small or tiny sum.
      float w1 = random_float();
      if (cancel(rng)) {
        const double opposite = -static_cast<double>(w0) * static_cast<double>(x0) / static_cast<double>(x1);
        if (std::isfinite(opposite) && std::fabs(opposite) < 3e38)
          w1 = std::bit_cast<float>(std::bit_cast<std::uint32_t>(static_cast<float>(opposite)) +
                                    std::uniform_int_distribution<std::uint32_t>(0, 4)(rng));
      }
      rows.set(r, w0, w1);
    }
    ASSERT_EQ(rows.first_mismatch(), "") << "round " << round << " inputs " << test::hex(x0) << " " << test::hex(x1);
  }
}

}  // namespace
}  // namespace synova
