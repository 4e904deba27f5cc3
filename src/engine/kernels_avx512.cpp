// AVX-512 kernels over weights packed in blocks of eight rows: block b holds, for every column
// k, the eight weights W[8b..8b+7][k] next to each other, as doubles (each the exact value of a
// float). The arithmetic per value is that of the AVX2 kernels and of the plain loops.
#include <immintrin.h>

#include <cstdint>

#include "engine/kernels.hpp"
#include "engine/transfer.hpp"

// Only this file holds AVX-512 code; it runs only where the processor has it.
#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq,avx512vl,avx2,fma")
#include "engine/kernel_support.hpp"  // after the target: its templates use the vector units
#include "engine/kernel_dispatch.hpp"
// GCC 12 takes the undefined upper half inside its own conversion intrinsics for uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace synova::kernels {

namespace {

inline __m512d round_to_float(__m512d v) { return _mm512_cvtps_pd(_mm512_cvtpd_ps(v)); }

// Eight columns of eight rows become eight rows of eight columns.
inline void transpose8(const __m512d c[8], __m512d row[8]) {
  __m512d t[8];
  for (int i = 0; i < 4; ++i) {
    t[2 * i] = _mm512_unpacklo_pd(c[2 * i], c[2 * i + 1]);
    t[2 * i + 1] = _mm512_unpackhi_pd(c[2 * i], c[2 * i + 1]);
  }
  for (int odd = 0; odd < 2; ++odd) {
    const __m512d u0 = _mm512_shuffle_f64x2(t[odd], t[odd + 2], 0x44);
    const __m512d u1 = _mm512_shuffle_f64x2(t[odd + 4], t[odd + 6], 0x44);
    const __m512d v0 = _mm512_shuffle_f64x2(t[odd], t[odd + 2], 0xEE);
    const __m512d v1 = _mm512_shuffle_f64x2(t[odd + 4], t[odd + 6], 0xEE);
    row[odd] = _mm512_shuffle_f64x2(u0, u1, 0x88);
    row[odd + 2] = _mm512_shuffle_f64x2(u0, u1, 0xDD);
    row[odd + 4] = _mm512_shuffle_f64x2(v0, v1, 0x88);
    row[odd + 6] = _mm512_shuffle_f64x2(v0, v1, 0xDD);
  }
}

// How far the bits of a double sum below float precision are from one half: zero exactly when
// the sum is a float tie, where rounding the exact sum once could differ from rounding it twice.
inline __m512i off_tie(__m512d exact) {
  // (a & b) ^ c
  return _mm512_ternarylogic_epi64(_mm512_castpd_si512(exact), _mm512_set1_epi64(0x1FFFFFFF),
                                   _mm512_set1_epi64(0x10000000), 0x6A);
}

// The sums of G blocks with the chain in float: a float FMA rounds w x + sum once, which is what
// rounding the double sum to float gives unless that double sum is a float tie (its bits below
// float precision exactly one half) or the sum is tiny. Beside the chain, the double sums from
// the same partial sums find the ties; a tiny sum raises the underflow flag. False when either
// happened: the sums may then differ from the exact ones.
template <int G>
inline bool forward_float_chain(const double* packed, const float* packed_floats, std::size_t cols, const double* x,
                                const float* xf, float* net) {
  __m256 sum[G];
  __m512i not_tie[G];  // the smallest off_tie: zero once a tie was met
  for (int g = 0; g < G; ++g) {
    sum[g] = _mm256_setzero_ps();
    not_tie[g] = _mm512_set1_epi64(-1);
  }
  const std::size_t block_size = cols * 8;
  for (std::size_t k = 0; k < cols; ++k) {
    const __m512d xk = _mm512_set1_pd(x[k]);
    const __m256 xkf = _mm256_set1_ps(xf[k]);
    for (int g = 0; g < G; ++g) {
      const std::size_t at = static_cast<std::size_t>(g) * block_size + k * 8;
      const __m256 w = _mm256_loadu_ps(packed_floats + at);
      const __m512d exact = _mm512_fmadd_pd(_mm512_loadu_pd(packed + at), xk, _mm512_cvtps_pd(sum[g]));
      not_tie[g] = _mm512_min_epu64(not_tie[g], off_tie(exact));
      sum[g] = _mm256_fmadd_ps(w, xkf, sum[g]);
    }
  }
  __m512i smallest = not_tie[0];
  for (int g = 1; g < G; ++g) smallest = _mm512_min_epu64(smallest, not_tie[g]);
  for (int g = 0; g < G; ++g) _mm256_storeu_ps(net + 8 * g, sum[g]);
  return _mm512_test_epi64_mask(smallest, smallest) == 0xFF;
}

// The nearest value with a float's 24 significant bits, ties to even (Veltkamp's splitting):
// what a round trip through float gives while value and result are normal floats, in two
// additions and a multiply instead of two conversions.
inline __m512d split_to_24_bits(__m512d v) {
  const __m512d p = _mm512_mul_pd(v, _mm512_set1_pd(0x1p29 + 1.0));
  return _mm512_sub_pd(p, _mm512_sub_pd(p, v));
}

// The sums of G blocks side by side, each partial sum rounded to float by a round trip through
// float or, by_splitting, by splitting. Split sums are formed scaled by 2^-896, where every step
// rounds as it would unscaled (a power of two) as long as the partial sum is not below the
// smallest normal float; below it, the scaled sum is below the smallest normal double, which
// raises the underflow flag when rounded or the denormal flag when next used, and so does an
// input below it. Sums at or beyond the float range must then be ruled out by the caller.
template <int G, bool by_splitting>
inline void forward_group(const double* packed, std::size_t cols, const double* x, float* net) {
  __m512d sum[G];
  for (int g = 0; g < G; ++g) sum[g] = _mm512_setzero_pd();
  const std::size_t block_size = cols * 8;
  for (std::size_t k = 0; k < cols; ++k) {
    const __m512d xk = _mm512_set1_pd(by_splitting ? x[k] * to_scaled : x[k]);
    for (int g = 0; g < G; ++g) {
      const __m512d w = _mm512_loadu_pd(packed + static_cast<std::size_t>(g) * block_size + k * 8);
      const __m512d step = _mm512_fmadd_pd(w, xk, sum[g]);
      sum[g] = by_splitting ? split_to_24_bits(step) : round_to_float(step);
    }
  }
  for (int g = 0; g < G; ++g) {
    const __m512d unscaled = by_splitting ? _mm512_mul_pd(sum[g], _mm512_set1_pd(from_scaled)) : sum[g];
    _mm256_storeu_ps(net + 8 * g, _mm512_cvtpd_ps(unscaled));
  }
}

// The update of column k of a block of eight rows: ((delta x beta) x x) + w, rounded to float,
// never fused.
inline __m512d updated(__m512d step, double x, __m512d w) {
  return round_to_float(_mm512_add_pd(_mm512_mul_pd(step, _mm512_set1_pd(x)), w));
}

// forward_group's split sums of G blocks, each weight first taking the update held back from
// the last pair: rounding and update as update_avx512 makes them. Out of line: inlined into the
// dispatch, the groups of eight blocks ran some 4% slower (a 784-256-10 network on AMD EPYC).
template <int G>
[[gnu::noinline]] void updated_forward_group(double* packed, std::size_t cols, const double* x, const held_update& held,
                                  const float* delta, float* net) {
  __m512d sum[G];
  __m512d step[G];
  for (int g = 0; g < G; ++g) {
    sum[g] = _mm512_setzero_pd();
    step[g] = _mm512_mul_pd(_mm512_cvtps_pd(_mm256_loadu_ps(delta + 8 * g)), _mm512_set1_pd(held.beta));
  }
  const double* const x_before = held.x;  // read once: it would be read again after every store
  const std::size_t block_size = cols * 8;
  for (std::size_t k = 0; k < cols; ++k) {
    const __m512d xk = _mm512_set1_pd(x[k] * to_scaled);
    for (int g = 0; g < G; ++g) {
      double* const at = packed + static_cast<std::size_t>(g) * block_size + k * 8;
      const __m512d w = updated(step[g], x_before[k], _mm512_loadu_pd(at));
      _mm512_storeu_pd(at, w);
      sum[g] = split_to_24_bits(_mm512_fmadd_pd(w, xk, sum[g]));
    }
  }
  for (int g = 0; g < G; ++g) _mm256_storeu_ps(net + 8 * g, _mm512_cvtpd_ps(_mm512_mul_pd(sum[g], _mm512_set1_pd(from_scaled))));
}

// The sums of G groups of eight columns from column `first` on, their chains side by side so
// that each one's latency hides behind the others'. Columns from `end` on are read as zeros
// and not stored.
template <int G>
void hidden_sums_groups(const double* packed, std::size_t rows, std::size_t cols, std::size_t first, std::size_t end,
                        const float* delta, float* sums) {
  const std::size_t block_size = cols * 8;
  __m512d sum[G];
  for (int g = 0; g < G; ++g) sum[g] = _mm512_setzero_pd();
  for (std::size_t b = 0; b * 8 < rows; ++b) {
    const std::size_t valid = rows - b * 8 < 8 ? rows - b * 8 : 8;
    __m512d row[G][8];
    for (int g = 0; g < G; ++g) {
      const std::size_t j = first + 8 * static_cast<std::size_t>(g);
      const double* p = packed + b * block_size + j * 8;
      __m512d column[8];
      for (std::size_t c = 0; c < 8; ++c) column[c] = j + c < end ? _mm512_loadu_pd(p + 8 * c) : _mm512_setzero_pd();
      transpose8(column, row[g]);
    }
    for (std::size_t r = 0; r < valid; ++r) {
      const __m512d d = _mm512_set1_pd(static_cast<double>(delta[8 * b + r]));
      for (int g = 0; g < G; ++g) sum[g] = round_to_float(_mm512_fmadd_pd(row[g][r], d, sum[g]));
    }
  }
  for (int g = 0; g < G; ++g) {
    const std::size_t j = first + 8 * static_cast<std::size_t>(g);
    const std::size_t left = end - j;
    const auto lanes = static_cast<__mmask8>(left >= 8 ? 0xFF : (1u << left) - 1);
    _mm256_mask_storeu_ps(sums + j, lanes, _mm512_cvtpd_ps(sum[g]));
  }
}

// Column k of a block of eight rows, into the packed doubles and, when kept, their floats.
template <bool floats_kept>
inline void update_column(double* p, float* f, std::size_t k, __m512d step, double x) {
  const __m256 rounded =
      _mm512_cvtpd_ps(_mm512_add_pd(_mm512_mul_pd(step, _mm512_set1_pd(x)), _mm512_loadu_pd(p + k * 8)));
  _mm512_storeu_pd(p + k * 8, _mm512_cvtps_pd(rounded));
  if constexpr (floats_kept) _mm256_storeu_ps(f + k * 8, rounded);
}

template <bool floats_kept>
void update_blocks(double* packed, float* packed_floats, std::size_t blocks, std::size_t cols, const float* delta,
                   double beta, const double* x) {
  const __m512d b = _mm512_set1_pd(beta);
  for (std::size_t block = 0; block < blocks; ++block) {
    const __m512d step = _mm512_mul_pd(_mm512_cvtps_pd(_mm256_loadu_ps(delta + 8 * block)), b);
    double* p = packed + block * cols * 8;
    float* f = floats_kept ? packed_floats + block * cols * 8 : nullptr;
    std::size_t k = 0;
    for (; k + 2 <= cols; k += 2) {
      update_column<floats_kept>(p, f, k, step, x[k]);
      update_column<floats_kept>(p, f, k + 1, step, x[k + 1]);
    }
    for (; k < cols; ++k) update_column<floats_kept>(p, f, k, step, x[k]);
  }
}

// The kernels of this file as the shared dispatch (kernel_dispatch.hpp) takes them, and where
// its dispatch differs from the AVX2 file's.
struct avx512_kernels {
  static constexpr std::size_t height = 8;
  // Sums of up to few_blocks blocks without floats (a team member's share of a wide layer),
  // when in range, are split as more blocks' are. (The AVX2 file rounds them by conversions,
  // as splitting is no shorter there.)
  static constexpr bool split_few_blocks = true;
  static constexpr std::size_t float_chain_blocks = few_blocks;
  // A last group of one or two columns costs less as plain chains than as a whole transpose.
  // (The AVX2 file's 4 x 4 transpose takes every group.)
  static constexpr std::size_t plain_tail_columns = 2;
  // The hidden sums take up to four groups of columns at once (the AVX2 file more).
  static constexpr int hidden_groups = 4;
  static constexpr bool last_group_joins = false;

  template <int G, bool by_splitting>
  static void forward_group(auto&&... a) {
    kernels::forward_group<G, by_splitting>(static_cast<decltype(a)&&>(a)...);
  }
  template <int G>
  static void updated_forward_group(auto&&... a) {
    kernels::updated_forward_group<G>(static_cast<decltype(a)&&>(a)...);
  }
  template <int G>
  static bool forward_float_chain(auto&&... a) {
    return kernels::forward_float_chain<G>(static_cast<decltype(a)&&>(a)...);
  }
  template <int G>
  static void hidden_sums_groups(auto&&... a) {
    kernels::hidden_sums_groups<G>(static_cast<decltype(a)&&>(a)...);
  }
  template <bool floats_kept>
  static void update_blocks(auto&&... a) {
    kernels::update_blocks<floats_kept>(static_cast<decltype(a)&&>(a)...);
  }
};

}  // namespace

void forward_avx512(const double* packed, const float* packed_floats, std::size_t blocks, std::size_t cols,
                    const double* x, const float* xf, bool sums_in_range, float* net) {
  forward_sums<avx512_kernels>(packed, packed_floats, blocks, cols, x, xf, sums_in_range, net);
}

void updated_forward_avx512(double* packed, std::size_t blocks, std::size_t cols, const double* x,
                            const held_update& held, float* net) {
  updated_forward_sums<avx512_kernels>(packed, blocks, cols, x, held, net);
}

void hidden_sums_avx512(const double* packed, std::size_t rows, std::size_t cols, std::size_t first, std::size_t end,
                        const float* delta, float* sums) {
  hidden_sums_by_groups<avx512_kernels>(packed, rows, cols, first, end, delta, sums);
}

void update_avx512(double* packed, float* packed_floats, std::size_t blocks, std::size_t cols, const float* delta,
                   double beta, const double* x) {
  update_rows<avx512_kernels>(packed, packed_floats, blocks, cols, delta, beta, x);
}

namespace {

// The operations exp_series needs.
struct vector_ops {
  static __m512d fmadd(__m512d a, __m512d b, __m512d c) { return _mm512_fmadd_pd(a, b, c); }
  static __m512d mul(__m512d a, __m512d b) { return _mm512_mul_pd(a, b); }
  static __m512d set1(double v) { return _mm512_set1_pd(v); }
};

// e^a for a in [-700, 87]: a = n ln2 + r with |r| <= ln2 / 2, e^r from its Taylor series to
// the 13th power (error below 2 units in the last place), then scaled by 2^n.
inline __m512d exp_in_range(__m512d a) {
  const __m512d n = _mm512_roundscale_pd(_mm512_mul_pd(a, _mm512_set1_pd(0x1.71547652b82fep0)),
                                         _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  __m512d r = _mm512_fnmadd_pd(n, _mm512_set1_pd(0x1.62e42fefa39efp-1), a);
  r = _mm512_fnmadd_pd(n, _mm512_set1_pd(0x1.abc9e3b39803fp-56), r);
  const __m512d p = exp_series<__m512d, vector_ops>(r);
  const __m512i scale = _mm512_slli_epi64(_mm512_add_epi64(_mm512_cvtpd_epi64(n), _mm512_set1_epi64(1023)), 52);
  return _mm512_mul_pd(p, _mm512_castsi512_pd(scale));
}

}  // namespace

// The last lanes are masked. (The AVX2 file takes them through a padded copy.)
std::uint32_t logistic_avx512(const float* net, float* out, double* outd, std::size_t count) {
  std::uint32_t largest = one_bits;
  for (std::size_t first = 0; first < count; first += 8) {
    const auto live = static_cast<__mmask8>(count - first >= 8 ? 0xFF : (1u << (count - first)) - 1);
    const __m512d a = _mm512_sub_pd(_mm512_setzero_pd(), _mm512_cvtps_pd(_mm256_maskz_loadu_ps(live, net + first)));
    const __mmask8 in_range = _mm512_mask_cmp_pd_mask(live, a, _mm512_set1_pd(-700.0), _CMP_GE_OQ) &
                              _mm512_cmp_pd_mask(a, _mm512_set1_pd(87.0), _CMP_LE_OQ);
    const __m512d clamped = _mm512_min_pd(_mm512_max_pd(a, _mm512_set1_pd(-700.0)), _mm512_set1_pd(87.0));
    const __m512d y = _mm512_div_pd(_mm512_set1_pd(1.0), _mm512_add_pd(exp_in_range(clamped), _mm512_set1_pd(1.0)));
    // The bits below float precision: within 64 units of the halfway point, another exponential
    // could round the other way.
    const __m512i below = _mm512_and_si512(_mm512_castpd_si512(y), _mm512_set1_epi64(0x1FFFFFFF));
    const __mmask8 clear = _mm512_cmp_epu64_mask(_mm512_add_epi64(below, _mm512_set1_epi64(64 - 0x10000000)),
                                                 _mm512_set1_epi64(128), _MM_CMPINT_NLT);
    const auto vector_lanes = static_cast<__mmask8>(in_range & clear);
    const __m256 rounded = _mm512_cvtpd_ps(y);
    _mm256_mask_storeu_ps(out + first, vector_lanes, rounded);
    _mm512_mask_storeu_pd(outd + first, vector_lanes, _mm512_cvtps_pd(rounded));
    // The library's path, out of line (it holds the overflow report), lane by lane in order.
    for (unsigned m = static_cast<unsigned>(live & ~vector_lanes); m != 0; m &= m - 1) {
      const std::size_t j = first + static_cast<std::size_t>(__builtin_ctz(m));
      largest = larger(largest, library_logistic(net[j], out[j], outd[j]));
    }
  }
  return largest;
}

}  // namespace synova::kernels

#pragma GCC diagnostic pop
#pragma GCC pop_options
