// The per-node work of a pair on the vector paths: widening outputs, their largest magnitude,
// the output errors and the logistic's error signals. Each value is formed as in the plain
// loops, four or eight at a time.
#include <immintrin.h>

#include <cstdint>

#include "engine/kernels.hpp"
#include "engine/transfer.hpp"

// Only this file and the weight kernels hold vector code; it runs only where the processor has it.
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#include "engine/kernel_support.hpp"  // after the target: its helpers use the vector units

namespace synova::kernels {

namespace {

inline __m256i magnitude_mask() { return _mm256_set1_epi32(0x7FFFFFFF); }

inline std::uint32_t largest_lane(__m256i bits) {
  __m128i m = _mm_max_epu32(_mm256_castsi256_si128(bits), _mm256_extracti128_si256(bits, 1));
  m = _mm_max_epu32(m, _mm_shuffle_epi32(m, 0x4E));
  m = _mm_max_epu32(m, _mm_shuffle_epi32(m, 0xB1));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(m));
}

}  // namespace

std::uint32_t widen_avx2(const float* x, double* xd, std::size_t count) {
  __m256i largest = _mm256_setzero_si256();
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256 v = _mm256_loadu_ps(x + i);
    _mm256_storeu_pd(xd + i, _mm256_cvtps_pd(_mm256_castps256_ps128(v)));
    _mm256_storeu_pd(xd + i + 4, _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)));
    largest = _mm256_max_epu32(largest, _mm256_and_si256(_mm256_castps_si256(v), magnitude_mask()));
  }
  std::uint32_t result = largest_lane(largest);
  for (; i < count; ++i) {
    xd[i] = static_cast<double>(x[i]);
    result = larger(result, magnitude_bits(x[i]));
  }
  return result;
}

std::uint32_t largest_bits_avx2(const float* v, std::size_t count) {
  __m256i largest = _mm256_setzero_si256();
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i bits = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + i));
    largest = _mm256_max_epu32(largest, _mm256_and_si256(bits, magnitude_mask()));
  }
  std::uint32_t result = largest_lane(largest);
  for (; i < count; ++i) result = larger(result, magnitude_bits(v[i]));
  return result;
}

int output_errors_avx2(const float* target, const float* out, std::size_t count, float epsilon, float& maxerr,
                       float* error) {
  // Lane by lane, the largest |error| above maxerr: max and the comparison with epsilon pass
  // over a NaN and signal on it as the plain loop's comparisons do.
  __m128 largest = _mm_set1_ps(maxerr);
  __m128 beyond = _mm_setzero_ps();
  const __m256d sign = _mm256_set1_pd(-0.0);
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m256d d = _mm256_sub_pd(_mm256_cvtps_pd(_mm_loadu_ps(target + i)), _mm256_cvtps_pd(_mm_loadu_ps(out + i)));
    _mm_storeu_ps(error + i, _mm256_cvtpd_ps(d));
    const __m128 z = _mm256_cvtpd_ps(_mm256_andnot_pd(sign, d));
    beyond = _mm_or_ps(beyond, _mm_cmp_ps(z, _mm_set1_ps(epsilon), _CMP_GT_OS));
    largest = _mm_max_ps(z, largest);
  }
  int within = _mm_movemask_ps(beyond) == 0 ? 1 : 0;
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, largest);
  float m = maxerr;
  for (const float lane : lanes)
    if (lane > m) m = lane;
  for (; i < count; ++i) {
    const double d = static_cast<double>(target[i]) - static_cast<double>(out[i]);
    error[i] = static_cast<float>(d);
    const float z = static_cast<float>(__builtin_fabs(d));
    if (z > epsilon) within = 0;
    if (z > m) m = z;
  }
  maxerr = m;
  return within;
}

void logistic_deltas_avx2(const float* y, const float* signal, float* slope, float* delta, std::size_t count) {
  const __m256d one = _mm256_set1_pd(1.0);
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m256d v = _mm256_cvtps_pd(_mm_loadu_ps(y + i));
    const __m128 s = _mm256_cvtpd_ps(_mm256_mul_pd(v, _mm256_sub_pd(one, v)));
    if (slope != nullptr) _mm_storeu_ps(slope + i, s);
    const __m256d product = _mm256_mul_pd(_mm256_cvtps_pd(s), _mm256_cvtps_pd(_mm_loadu_ps(signal + i)));
    _mm_storeu_ps(delta + i, _mm256_cvtpd_ps(product));
  }
  for (; i < count; ++i) {
    const double v = static_cast<double>(y[i]);
    const float s = static_cast<float>(v * (1.0 - v));
    if (slope != nullptr) slope[i] = s;
    delta[i] = static_cast<float>(static_cast<double>(s) * static_cast<double>(signal[i]));
  }
}

}  // namespace synova::kernels

#pragma GCC pop_options
