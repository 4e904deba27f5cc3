// The vector kernels' sums, where each partial sum is rounded to float
// precision by arithmetic or in float rather than by conversions: every float
// tie and its neighbours, and random sums over the whole float range, tiny
// ones included, against the plain loop. Each kernel forms sums of two terms:
// the forward sums of rows of two weights, and the hidden sums of columns of
// two rows.
#include <gtest/gtest.h>

#include <algorithm>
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

constexpr std::size_t sums_at_once = 512;

// first[i] x t0 + second[i] x t1 for i < sums_at_once, rounded to float after
// each term, by one kernel.
struct sum_kernel {
  const char* name;
  kernel_path path;
  void (*run)(const float* first, const float* second, float t0, float t1, float* sums);
};

// Rows of two weights in blocks of `height` rows, as the forward kernels read them.
template <std::size_t height>
std::vector<double> rows_of_two(const float* first, const float* second) {
  std::vector<double> packed(sums_at_once * 2);
  for (std::size_t row = 0; row < sums_at_once; ++row) {
    packed[(row / height) * 2 * height + row % height] = static_cast<double>(first[row]);
    packed[(row / height) * 2 * height + height + row % height] = static_cast<double>(second[row]);
  }
  return packed;
}

// Two rows of weights in one block of `height` rows, as the hidden sums read them.
template <std::size_t height>
std::vector<double> columns_of_two(const float* first, const float* second) {
  std::vector<double> packed(sums_at_once * height, 0.0);
  for (std::size_t column = 0; column < sums_at_once; ++column) {
    packed[column * height] = static_cast<double>(first[column]);
    packed[column * height + 1] = static_cast<double>(second[column]);
  }
  return packed;
}

const sum_kernel kernels_to_test[] = {
    {"forward", kernel_path::avx2,
     [](const float *first, const float *second, float t0, float t1, float *sums) {
       const double x[2] = {static_cast<double>(t0), static_cast<double>(t1)};
       kernels::forward_avx2(rows_of_two<4>(first, second).data(), nullptr, sums_at_once / 4, 2, x, nullptr, true,
                             sums);
     }},
    // Two blocks at a time, where the chains run in float beside a float copy of the weights.
    {"forward, few blocks", kernel_path::avx2,
     [](const float *first, const float *second, float t0, float t1, float *sums) {
       const double x[2] = {static_cast<double>(t0), static_cast<double>(t1)};
       const float xf[2] = {t0, t1};
       const std::vector<double> packed = rows_of_two<4>(first, second);
       const std::vector<float> floats(packed.begin(), packed.end());
       constexpr std::size_t blocks = kernels::few_blocks;
       for (std::size_t b = 0; b < sums_at_once / 4; b += blocks)
         kernels::forward_avx2(packed.data() + b * 8, floats.data() + b * 8, blocks, 2, x, xf, true, sums + 4 * b);
     }},
    // Three blocks at a time: the most the AVX2 path runs as float chains.
    {"forward, float chain blocks", kernel_path::avx2,
     [](const float *first, const float *second, float t0, float t1, float *sums) {
       const double x[2] = {static_cast<double>(t0), static_cast<double>(t1)};
       const float xf[2] = {t0, t1};
       const std::vector<double> packed = rows_of_two<4>(first, second);
       const std::vector<float> floats(packed.begin(), packed.end());
       constexpr std::size_t all = sums_at_once / 4;
       for (std::size_t b = 0; b < all; b += kernels::float_chain_blocks_avx2) {
         const std::size_t blocks = std::min(kernels::float_chain_blocks_avx2, all - b);
         kernels::forward_avx2(packed.data() + b * 8, floats.data() + b * 8, blocks, 2, x, xf, true, sums + 4 * b);
       }
     }},
    {"forward", kernel_path::avx512,
     [](const float *first, const float *second, float t0, float t1, float *sums) {
       const double x[2] = {static_cast<double>(t0), static_cast<double>(t1)};
       const float xf[2] = {t0, t1};
       kernels::forward_avx512(rows_of_two<8>(first, second).data(), nullptr, sums_at_once / 8, 2, x, xf, true,
                               sums);
     }},
    // Two blocks at a time, where the chains run in float beside a float copy of the weights.
    {"forward, few blocks", kernel_path::avx512,
     [](const float *first, const float *second, float t0, float t1, float *sums) {
       const double x[2] = {static_cast<double>(t0), static_cast<double>(t1)};
       const float xf[2] = {t0, t1};
       const std::vector<double> packed = rows_of_two<8>(first, second);
       const std::vector<float> floats(packed.begin(), packed.end());
       constexpr std::size_t blocks = kernels::few_blocks;
       for (std::size_t b = 0; b < sums_at_once / 8; b += blocks)
         kernels::forward_avx512(packed.data() + b * 16, floats.data() + b * 16, blocks, 2, x, xf, true, sums + 8 * b);
     }},
    {"hidden sums", kernel_path::avx2,
     [](const float *first, const float *second, float t0, float t1, float *sums) {
       const float delta[2] = {t0, t1};
       kernels::hidden_sums_avx2(columns_of_two<4>(first, second).data(), 2, sums_at_once, 0, sums_at_once, delta, sums);
     }},
    {"hidden sums", kernel_path::avx512,
     [](const float *first, const float *second, float t0, float t1, float *sums) {
       const float delta[2] = {t0, t1};
       kernels::hidden_sums_avx512(columns_of_two<8>(first, second).data(), 2, sums_at_once, 0, sums_at_once,
                                   delta, sums);
     }},
};

// Pairs of terms, summed with both multipliers 1.0 or with given ones.
class two_term_sums {
 public:
  static constexpr std::size_t rows = sums_at_once;

  explicit two_term_sums(const sum_kernel &kernel) : kernel_(kernel) {}

  void set(std::size_t row, float first, float second) {
    first_[row] = first;
    second_[row] = second;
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
    std::vector<float> sums(rows);
    kernel_.run(first_.data(), second_.data(), x_[0], x_[1], sums.data());
    return test::first_mismatch("sum", sums.data(), expected_.data(), rows);
  }

 private:
  const sum_kernel &kernel_;
  std::vector<float> first_ = std::vector<float>(rows, 0.0f);
  std::vector<float> second_ = std::vector<float>(rows, 0.0f);
  std::vector<float> expected_ = std::vector<float>(rows, 0.0f);
  float x_[2] = {1.0f, 1.0f};
};

float from_bits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

// b + h for every float b in [1, 2) of either sign, with h half the spacing of
// floats there (a tie, which goes to the even neighbour), or just above or
// below half of it: the double sum is exact, and its rounding to float must be
// that of a conversion. Scaling by powers of two changes none of these
// roundings while the sums stay normal floats.
TEST(SumKernels, EveryTieAndItsNeighboursRoundAsAConversionDoes) {
  const float halves[] = {0x1p-24f, 0x1.000002p-24f, 0x1.fffffep-25f};
  for (const sum_kernel &kernel : kernels_to_test) {
    if (!path_available(kernel.path)) continue;
    SCOPED_TRACE(std::string(kernel.name) + ", " + path_name(kernel.path));
    two_term_sums rows(kernel);
    std::size_t row = 0;
    for (std::uint32_t mantissa = 0; mantissa < (1u << 23); ++mantissa)
      for (const std::uint32_t sign : {0u, 0x80000000u})
        for (const float half : halves)
          for (const float h : {half, -half}) {
            rows.set(row, from_bits(sign | 0x3F800000u | mantissa), h);
            if (++row == two_term_sums::rows) {
              const std::string mismatch = rows.first_mismatch();
              ASSERT_EQ(mismatch, "") << "mantissa " << mantissa;
              row = 0;
            }
          }
  }
}

// Sums whose exact value lies just off a float tie while its double is the tie
// itself, so that rounding once (as a float chain does) and rounding twice (as
// the plain loop does) differ: between normal floats, 2^40 + 2^17 plus just
// under half its float spacing; and among the tiny floats, 513 x 2^-149 plus
// just under half of 2^-149, whose bits below float precision do not look like
// a tie. Either sign.
TEST(SumKernels, SumsRoundedTwiceOntoATieKeepThePlainRounding) {
  struct tie_case {
    const char* name;
    float first, t0, second, t1;
  };
  const tie_case cases[] = {
      {"normal", 0x1.000002p40f, 1.0f, 0x1.fffffcp7f, 0x1.000002p8f},
      {"tiny", from_bits(513), 1.0f, 0x1.fffffcp-76f, 0x1.000002p-75f},
  };
  for (const sum_kernel &kernel : kernels_to_test) {
    if (!path_available(kernel.path)) continue;
    SCOPED_TRACE(std::string(kernel.name) + ", " + path_name(kernel.path));
    for (const tie_case &c : cases) {
      SCOPED_TRACE(c.name);
      two_term_sums sums(kernel);
      sums.set_inputs(c.t0, c.t1);
      for (std::size_t r = 0; r < two_term_sums::rows; ++r) {
        const float sign = r % 2 == 0 ? 1.0f : -1.0f;
        sums.set(r, sign * c.first, sign * c.second);
      }
      EXPECT_EQ(sums.first_mismatch(), "");
    }
  }
}

// Random weights and inputs of every magnitude, so that some partial sums are
// tiny floats or cancel to them, where float rounding is coarser than 24 bits
// and the kernel must notice.
TEST(SumKernels, RandomSumsOverTheWholeRangeGiveThePlainBits) {
  for (const sum_kernel &kernel : kernels_to_test) {
    if (!path_available(kernel.path)) continue;
    SCOPED_TRACE(std::string(kernel.name) + ", " + path_name(kernel.path));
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
      two_term_sums rows(kernel);
      const float x0 = from_bits(0x3F800000u | mantissa(rng));
      const float x1 = round % 2 == 0 ? 1.0f : random_float();
      rows.set_inputs(x0, x1);
      for (std::size_t r = 0; r < two_term_sums::rows; ++r) {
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
