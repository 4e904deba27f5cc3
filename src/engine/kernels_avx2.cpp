// AVX2 kernels. A product of two floats is exact in double, so a double FMA inside the sums
// gives the same bits as a multiply then an add; every partial sum goes through float before
// the next step. The update keeps its multiply, multiply, add order and is never fused.
#include <immintrin.h>

#include "engine/kernels.hpp"

// Only this file holds AVX2 code; it runs only where the processor has it.
#pragma GCC push_options
#pragma GCC target("avx2,fma")

namespace synova::kernels {

namespace {

inline __m256d round_to_float(__m256d v) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(v)); }

// G blocks of four rows at once: G independent chains hide the latency of each step.
template <int G>
inline void forward_group(const double* packed, std::size_t cols, const double* x, float* net) {
  __m256d sum[G];
  for (int g = 0; g < G; ++g) sum[g] = _mm256_setzero_pd();
  const std::size_t block_size = cols * 4;
  for (std::size_t k = 0; k < cols; ++k) {
    const __m256d xk = _mm256_broadcast_sd(x + k);
    for (int g = 0; g < G; ++g) {
      const __m256d w = _mm256_loadu_pd(packed + static_cast<std::size_t>(g) * block_size + k * 4);
      sum[g] = round_to_float(_mm256_fmadd_pd(w, xk, sum[g]));
    }
  }
  for (int g = 0; g < G; ++g) _mm_storeu_ps(net + 4 * g, _mm256_cvtpd_ps(sum[g]));
}

}  // namespace

void forward_avx2(const double* packed, std::size_t blocks, std::size_t cols,
                                                        const double* x, float* net) {
  constexpr std::size_t group = 8;
  std::size_t b = 0;
  for (; b + group <= blocks; b += group) forward_group<8>(packed + b * cols * 4, cols, x, net + 4 * b);
  switch (blocks - b) {
    case 7: forward_group<7>(packed + b * cols * 4, cols, x, net + 4 * b); break;
    case 6: forward_group<6>(packed + b * cols * 4, cols, x, net + 4 * b); break;
    case 5: forward_group<5>(packed + b * cols * 4, cols, x, net + 4 * b); break;
    case 4: forward_group<4>(packed + b * cols * 4, cols, x, net + 4 * b); break;
    case 3: forward_group<3>(packed + b * cols * 4, cols, x, net + 4 * b); break;
    case 2: forward_group<2>(packed + b * cols * 4, cols, x, net + 4 * b); break;
    case 1: forward_group<1>(packed + b * cols * 4, cols, x, net + 4 * b); break;
    default: break;
  }
}

void hidden_sums_avx2(const double* packed, std::size_t rows, std::size_t cols,
                                                            const float* delta, float* sums) {
  const std::size_t block_size = cols * 4;
  const std::size_t full_blocks = rows / 4;
  const std::size_t tail_rows = rows % 4;
  std::size_t j = 0;
  // Four columns at a time: a 4 x 4 transpose of the packed block turns four columns of four
  // rows into four rows of four columns, and the chain runs over the rows in ascending order.
  for (; j + 4 <= cols; j += 4) {
    __m256d sum = _mm256_setzero_pd();
    for (std::size_t b = 0; b <= full_blocks; ++b) {
      const std::size_t valid = b < full_blocks ? 4 : tail_rows;
      if (valid == 0) break;
      const double* p = packed + b * block_size + j * 4;
      const __m256d c0 = _mm256_loadu_pd(p);
      const __m256d c1 = _mm256_loadu_pd(p + 4);
      const __m256d c2 = _mm256_loadu_pd(p + 8);
      const __m256d c3 = _mm256_loadu_pd(p + 12);
      const __m256d t0 = _mm256_unpacklo_pd(c0, c1);
      const __m256d t1 = _mm256_unpackhi_pd(c0, c1);
      const __m256d t2 = _mm256_unpacklo_pd(c2, c3);
      const __m256d t3 = _mm256_unpackhi_pd(c2, c3);
      const __m256d row[4] = {_mm256_permute2f128_pd(t0, t2, 0x20), _mm256_permute2f128_pd(t1, t3, 0x20),
                              _mm256_permute2f128_pd(t0, t2, 0x31), _mm256_permute2f128_pd(t1, t3, 0x31)};
      for (std::size_t r = 0; r < valid; ++r) {
        const __m256d d = _mm256_set1_pd(static_cast<double>(delta[4 * b + r]));
        sum = round_to_float(_mm256_fmadd_pd(row[r], d, sum));
      }
    }
    _mm_storeu_ps(sums + j, _mm256_cvtpd_ps(sum));
  }
  for (; j < cols; ++j) {
    float sum = 0.0f;
    for (std::size_t k = 0; k < rows; ++k)
      sum = static_cast<float>(packed[(k / 4) * block_size + j * 4 + k % 4] * static_cast<double>(delta[k]) +
                               static_cast<double>(sum));
    sums[j] = sum;
  }
}

void update_avx2(double* packed, std::size_t blocks, std::size_t cols,
                                                       const float* delta, double beta, const double* x) {
  const __m256d b = _mm256_set1_pd(beta);
  for (std::size_t block = 0; block < blocks; ++block) {
    const __m256d step = _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(delta + 4 * block)), b);
    double* p = packed + block * cols * 4;
    std::size_t k = 0;
    for (; k + 2 <= cols; k += 2) {
      const __m256d w0 = _mm256_loadu_pd(p + k * 4);
      const __m256d w1 = _mm256_loadu_pd(p + k * 4 + 4);
      const __m256d n0 = _mm256_add_pd(_mm256_mul_pd(step, _mm256_broadcast_sd(x + k)), w0);
      const __m256d n1 = _mm256_add_pd(_mm256_mul_pd(step, _mm256_broadcast_sd(x + k + 1)), w1);
      _mm256_storeu_pd(p + k * 4, round_to_float(n0));
      _mm256_storeu_pd(p + k * 4 + 4, round_to_float(n1));
    }
    for (; k < cols; ++k) {
      const __m256d w = _mm256_loadu_pd(p + k * 4);
      _mm256_storeu_pd(p + k * 4, round_to_float(_mm256_add_pd(_mm256_mul_pd(step, _mm256_broadcast_sd(x + k)), w)));
    }
  }
}

}  // namespace synova::kernels

#pragma GCC pop_options
