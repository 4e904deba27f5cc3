// The vector forward kernels over many blocks, where each partial sum is
// rounded to float precision by arithmetic rather than by conversions: every
// float tie and its neighbours, and random sums over the whole float range,
// tiny ones included, against the plain loop.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/kernels.hpp"
#include "engine/trainer.hpp"
#include "support/bit_compare.hpp"

namespace synova {
namespace {

// A forward kernel of either width, over blocks of `height` rows.
struct forward_kernel {
  kernel_path path;
  std::size_t height;
  void (*run)(const double *packed, std::size_t blocks, std::size_t cols, const double *x, const float *xf, float *net);
};

const forward_kernel kernels_to_test[] = {
    {kernel_path::avx2, 4,
     [](const double *packed, std::size_t blocks, std::size_t cols, const double *x, const float *, float *net) {
       kernels::forward_avx2(packed, blocks, cols, x, true, net);
     }},
    {kernel_path::avx512, 8,
     [](const double *packed, std::size_t blocks, std::size_t cols, const double *x, const float *xf, float *net) {
       kernels::forward_avx512(packed, nullptr, blocks, cols, x, xf, true, net);
     }},
};

// Rows of two weights each, summed with both inputs 1.0 or with given inputs,
// in blocks enough for the arithmetic rounding to apply.
class two_column_rows {
 public:
  static constexpr std::size_t rows = 512;

  explicit two_column_rows(const forward_kernel &kernel) : kernel_(kernel) {}

  void set(std::size_t row, float first, float second) {
    const std::size_t h = kernel_.height;
    packed_[(row / h) * 2 * h + row % h] = static_cast<double>(first);
    packed_[(row / h) * 2 * h + h + row % h] = static_cast<double>(second);
    expected_[row] = plain_sum(first, second);
  }

  void set_inputs(float x0, float x1) {
    x_[0] = x0;
    x_[1] = x1;
  }

  // The plain arithmetic: each product and addition in double, the sum rounded
  // to float.
  float plain_sum(float w0, float w1) const {
    float sum = static_cast<float>(static_cast<double>(w0) * static_cast<double>(x_[0]) + 0.0);
    return static_cast<float>(static_cast<double>(w1) * static_cast<double>(x_[1]) + static_cast<double>(sum));
  }

  std::string first_mismatch() const {
    const double xd[2] = {static_cast<double>(x_[0]), static_cast<double>(x_[1])};
    std::vector<float> net(rows);
    kernel_.run(packed_.data(), rows / kernel_.height, 2, xd, x_, net.data());
    return test::first_mismatch("net", net.data(), expected_.data(), rows);
  }

 private:
  const forward_kernel &kernel_;
  std::vector<double> packed_ = std::vector<double>(rows * 2, 0.0);
  std::vector<float> expected_ = std::vector<float>(rows, 0.0f);
  float x_[2] = {1.0f, 1.0f};
};

float from_bits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

// b + h for every float b in [1, 2) of either sign, with h half the spacing of
// floats there (a tie, which goes to the even neighbour), or just above or
// below half of it: the double sum is exact, and its rounding to float must be
// that of a conversion. Scaling by powers of two changes none of these
// roundings while the sums stay normal floats.
TEST(ForwardKernel, EveryTieAndItsNeighboursRoundAsAConversionDoes) {
  const float halves[] = {0x1p-24f, 0x1.000002p-24f, 0x1.fffffep-25f};
  for (const forward_kernel &kernel : kernels_to_test) {
    if (!path_available(kernel.path)) continue;
    SCOPED_TRACE(path_name(kernel.path));
    two_column_rows rows(kernel);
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
}

// Random weights and inputs of every magnitude, so that some partial sums are
// tiny floats or cancel to them, where float rounding is coarser than 24 bits
// and the kernel must notice.
TEST(ForwardKernel, RandomSumsOverTheWholeRangeGiveThePlainBits) {
  for (const forward_kernel &kernel : kernels_to_test) {
    if (!path_available(kernel.path)) continue;
    SCOPED_TRACE(path_name(kernel.path));
    std::mt19937 rng(17);
    // Exponents are drawn so that the products and sums stay within the float
    // range.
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
      two_column_rows rows(kernel);
      const float x0 = from_bits(0x3F800000u | mantissa(rng));
      const float x1 = round % 2 == 0 ? 1.0f : random_float();
      rows.set_inputs(x0, x1);
      for (std::size_t r = 0; r < two_column_rows::rows; ++r) {
        const float w0 = random_float();
        // Some second terms nearly cancel the first, leaving a small or tiny
        // sum.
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
}

}  // namespace
}  // namespace synova
