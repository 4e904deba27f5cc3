// AVX2 kernels. A product of two floats is exact in double, so a double FMA inside the sums
// gives the same bits as a multiply then an add; every partial sum goes through float before
// the next step. The update keeps its multiply, multiply, add order and is never fused.
#include <immintrin.h>

#include <cstdint>

#include "engine/kernels.hpp"
#include "engine/transfer.hpp"

// Only this file holds AVX2 code; it runs only where the processor has it.
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#include "engine/kernel_support.hpp"  // after the target: its templates use the vector units
#include "engine/kernel_dispatch.hpp"

namespace synova::kernels {

namespace {

inline __m256d round_to_float(__m256d v) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(v)); }

// The nearest value with a float's 24 significant bits, ties to even (Veltkamp's splitting):
// what a round trip through float gives while value and result are normal floats.
inline __m256d split_to_24_bits(__m256d v) {
  const __m256d p = _mm256_mul_pd(v, _mm256_set1_pd(0x1p29 + 1.0));
  return _mm256_sub_pd(p, _mm256_sub_pd(p, v));
}

// G blocks of four rows at once: G independent chains hide the latency of each step. Each
// partial sum is rounded to float by a round trip through float or, by_splitting, by splitting
// with the sums scaled by 2^-896: every step then rounds as it would unscaled while the partial
// sum is not below the smallest normal float, and below it the flags tell. Sums at or beyond
// the float range must then be ruled out by the caller.
template <int G, bool by_splitting>
inline void forward_group(const double* packed, std::size_t cols, const double* x, float* net) {
  __m256d sum[G];
  for (int g = 0; g < G; ++g) sum[g] = _mm256_setzero_pd();
  const std::size_t block_size = cols * 4;
  for (std::size_t k = 0; k < cols; ++k) {
    const __m256d xk = _mm256_set1_pd(by_splitting ? x[k] * to_scaled : x[k]);
    for (int g = 0; g < G; ++g) {
      const __m256d w = _mm256_loadu_pd(packed + static_cast<std::size_t>(g) * block_size + k * 4);
      const __m256d step = _mm256_fmadd_pd(w, xk, sum[g]);
      sum[g] = by_splitting ? split_to_24_bits(step) : round_to_float(step);
    }
  }
  for (int g = 0; g < G; ++g) {
    const __m256d unscaled = by_splitting ? _mm256_mul_pd(sum[g], _mm256_set1_pd(from_scaled)) : sum[g];
    _mm_storeu_ps(net + 4 * g, _mm256_cvtpd_ps(unscaled));
  }
}

// forward_group's split sums of G blocks, each weight first taking the update held back from
// the last pair: rounding and update as update_avx2 makes them.
template <int G>
inline void updated_forward_group(double* packed, std::size_t cols, const double* x, const held_update& held,
                                  const float* delta, float* net) {
  __m256d sum[G];
  __m256d step[G];
  for (int g = 0; g < G; ++g) {
    sum[g] = _mm256_setzero_pd();
    step[g] = _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(delta + 4 * g)), _mm256_set1_pd(held.beta));
  }
  const double* const x_before = held.x;  // read once: it would be read again after every store
  const std::size_t block_size = cols * 4;
  for (std::size_t k = 0; k < cols; ++k) {
    const __m256d xk = _mm256_set1_pd(x[k] * to_scaled);
    const __m256d before = _mm256_broadcast_sd(x_before + k);
    for (int g = 0; g < G; ++g) {
      double* const at = packed + static_cast<std::size_t>(g) * block_size + k * 4;
      const __m256d w = round_to_float(_mm256_add_pd(_mm256_mul_pd(step[g], before), _mm256_loadu_pd(at)));
      _mm256_storeu_pd(at, w);
      sum[g] = split_to_24_bits(_mm256_fmadd_pd(w, xk, sum[g]));
    }
  }
  for (int g = 0; g < G; ++g) _mm_storeu_ps(net + 4 * g, _mm256_cvtpd_ps(_mm256_mul_pd(sum[g], _mm256_set1_pd(from_scaled))));
}

// The sums of G blocks with the chain in float: a float FMA rounds w x + sum once, which is what
// rounding the double sum to float gives unless that double sum is a float tie (its bits below
// float precision exactly one half) or the sum is tiny. Beside the chain, the double sums from
// the same partial sums find the ties; a tiny sum raises the underflow flag. False when a tie
// was met: the sums may then differ from the exact ones.
template <int G>
inline bool forward_float_chain(const double* packed, const float* packed_floats, std::size_t cols, const double* x,
                                const float* xf, float* net) {
  __m128 sum[G];
  __m256i ties = _mm256_setzero_si256();  // a lane all ones once a tie was met in it
  for (int g = 0; g < G; ++g) sum[g] = _mm_setzero_ps();
  const __m256i below_float = _mm256_set1_epi64x(0x1FFFFFFF);
  const __m256i half = _mm256_set1_epi64x(0x10000000);
  const std::size_t block_size = cols * 4;
  for (std::size_t k = 0; k < cols; ++k) {
    const __m256d xk = _mm256_set1_pd(x[k]);
    const __m128 xkf = _mm_set1_ps(xf[k]);
    for (int g = 0; g < G; ++g) {
      const std::size_t at = static_cast<std::size_t>(g) * block_size + k * 4;
      const __m256d exact = _mm256_fmadd_pd(_mm256_loadu_pd(packed + at), xk, _mm256_cvtps_pd(sum[g]));
      ties = _mm256_or_si256(ties, _mm256_cmpeq_epi64(_mm256_and_si256(_mm256_castpd_si256(exact), below_float), half));
      sum[g] = _mm_fmadd_ps(_mm_loadu_ps(packed_floats + at), xkf, sum[g]);
    }
  }
  for (int g = 0; g < G; ++g) _mm_storeu_ps(net + 4 * g, sum[g]);
  return _mm256_testz_si256(ties, ties) != 0;
}

// The sums of G groups of four columns from column `first` on, their chains side by side so
// that each one's latency hides behind the others'. A 4 x 4 transpose of a packed block turns
// four columns of four rows into four rows of four columns, and each chain runs over the rows
// in ascending order. Each group's steps follow its own transpose, so that only its four rows
// are held at once and many groups fit in the registers. Columns from `end` on are read as
// zeros and not stored.
template <int G>
void hidden_sums_groups(const double* packed, std::size_t rows, std::size_t cols, std::size_t first, std::size_t end,
                        const float* delta, float* sums) {
  const std::size_t block_size = cols * 4;
  __m256d sum[G];
  for (int g = 0; g < G; ++g) sum[g] = _mm256_setzero_pd();
  for (std::size_t b = 0; b * 4 < rows; ++b) {
    const std::size_t valid = rows - b * 4 < 4 ? rows - b * 4 : 4;
    __m256d d[4];
    for (std::size_t r = 0; r < 4; ++r) d[r] = _mm256_set1_pd(r < valid ? static_cast<double>(delta[4 * b + r]) : 0.0);
    for (int g = 0; g < G; ++g) {
      const std::size_t j = first + 4 * static_cast<std::size_t>(g);
      const double* p = packed + b * block_size + j * 4;
      __m256d c[4];
      for (std::size_t k = 0; k < 4; ++k) c[k] = j + k < end ? _mm256_loadu_pd(p + 4 * k) : _mm256_setzero_pd();
      const __m256d t0 = _mm256_unpacklo_pd(c[0], c[1]);
      const __m256d t1 = _mm256_unpackhi_pd(c[0], c[1]);
      const __m256d t2 = _mm256_unpacklo_pd(c[2], c[3]);
      const __m256d t3 = _mm256_unpackhi_pd(c[2], c[3]);
      const __m256d row[4] = {_mm256_permute2f128_pd(t0, t2, 0x20), _mm256_permute2f128_pd(t1, t3, 0x20),
                              _mm256_permute2f128_pd(t0, t2, 0x31), _mm256_permute2f128_pd(t1, t3, 0x31)};
      for (std::size_t r = 0; r < valid; ++r) sum[g] = round_to_float(_mm256_fmadd_pd(row[r], d[r], sum[g]));
    }
  }
  for (int g = 0; g < G; ++g) {
    const std::size_t j = first + 4 * static_cast<std::size_t>(g);
    const __m128 values = _mm256_cvtpd_ps(sum[g]);
    if (end - j >= 4) {
      _mm_storeu_ps(sums + j, values);
    } else {
      const auto left = static_cast<int>(end - j);
      const __m128i lanes = _mm_cmpgt_epi32(_mm_set1_epi32(left), _mm_setr_epi32(0, 1, 2, 3));
      _mm_maskstore_ps(sums + j, lanes, values);
    }
  }
}

// Column k of a block of four rows, into the packed doubles and, when kept, their floats.
template <bool floats_kept>
inline void update_column(double* p, float* f, std::size_t k, __m256d step, const double* x) {
  const __m128 rounded =
      _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(step, _mm256_broadcast_sd(x + k)), _mm256_loadu_pd(p + k * 4)));
  _mm256_storeu_pd(p + k * 4, _mm256_cvtps_pd(rounded));
  if constexpr (floats_kept) _mm_storeu_ps(f + k * 4, rounded);
}

template <bool floats_kept>
void update_blocks(double* packed, float* packed_floats, std::size_t blocks, std::size_t cols, const float* delta,
                   double beta, const double* x) {
  const __m256d b = _mm256_set1_pd(beta);
  for (std::size_t block = 0; block < blocks; ++block) {
    const __m256d step = _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(delta + 4 * block)), b);
    double* p = packed + block * cols * 4;
    float* f = floats_kept ? packed_floats + block * cols * 4 : nullptr;
    std::size_t k = 0;
    for (; k + 2 <= cols; k += 2) {
      update_column<floats_kept>(p, f, k, step, x);
      update_column<floats_kept>(p, f, k + 1, step, x);
    }
    for (; k < cols; ++k) update_column<floats_kept>(p, f, k, step, x);
  }
}

// The kernels of this file as the shared dispatch (kernel_dispatch.hpp) takes them, and where
// its dispatch differs from the AVX-512 file's.
struct avx2_kernels {
  static constexpr std::size_t height = 4;
  // Up to few_blocks blocks, the chains' latency decides: a float chain where the floats are
  // kept, else conversions, as splitting is no shorter. (The AVX-512 file splits them.)
  static constexpr bool split_few_blocks = false;
  // Float chains for as many blocks as the update keeps floats for.
  static constexpr std::size_t float_chain_blocks = float_chain_blocks_avx2;
  // Every group of columns takes the 4 x 4 transpose, a last one or two as well. (The AVX-512
  // file sums a last one or two columns as plain chains rather than by an 8 x 8 transpose.)
  static constexpr std::size_t plain_tail_columns = 0;
  // The hidden sums take up to eight groups of columns at once, nine where that leaves none.
  // (The AVX-512 file takes four, its transposes holding all their rows at once.)
  static constexpr int hidden_groups = 8;
  static constexpr bool last_group_joins = true;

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

void forward_avx2(const double* packed, const float* packed_floats, std::size_t blocks, std::size_t cols,
                  const double* x, const float* xf, bool sums_in_range, float* net) {
  forward_sums<avx2_kernels>(packed, packed_floats, blocks, cols, x, xf, sums_in_range, net);
}

void updated_forward_avx2(double* packed, std::size_t blocks, std::size_t cols, const double* x,
                          const held_update& held, float* net) {
  updated_forward_sums<avx2_kernels>(packed, blocks, cols, x, held, net);
}

void hidden_sums_avx2(const double* packed, std::size_t rows, std::size_t cols, std::size_t first, std::size_t end,
                      const float* delta, float* sums) {
  hidden_sums_by_groups<avx2_kernels>(packed, rows, cols, first, end, delta, sums);
}

void update_avx2(double* packed, float* packed_floats, std::size_t blocks, std::size_t cols, const float* delta,
                 double beta, const double* x) {
  update_rows<avx2_kernels>(packed, packed_floats, blocks, cols, delta, beta, x);
}

namespace {

// The operations exp_series needs.
struct vector_ops {
  static __m256d fmadd(__m256d a, __m256d b, __m256d c) { return _mm256_fmadd_pd(a, b, c); }
  static __m256d mul(__m256d a, __m256d b) { return _mm256_mul_pd(a, b); }
  static __m256d set1(double v) { return _mm256_set1_pd(v); }
};

// e^a for a in [-700, 87]: a = n ln2 + r with |r| <= ln2 / 2, e^r from its Taylor series to
// the 13th power (error below 2 units in the last place), then scaled by 2^n.
inline __m256d exp_in_range(__m256d a) {
  const __m256d n = _mm256_round_pd(_mm256_mul_pd(a, _mm256_set1_pd(0x1.71547652b82fep0)),
                                    _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  __m256d r = _mm256_fnmadd_pd(n, _mm256_set1_pd(0x1.62e42fefa39efp-1), a);
  r = _mm256_fnmadd_pd(n, _mm256_set1_pd(0x1.abc9e3b39803fp-56), r);
  const __m256d p = exp_series<__m256d, vector_ops>(r);
  // n + 1.5 x 2^52 holds n in its low mantissa bits; 2^n is (n + 1023) in the exponent field.
  const __m256d shifter = _mm256_set1_pd(0x1.8p52);
  const __m256i whole = _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(n, shifter)), _mm256_castpd_si256(shifter));
  const __m256i scale = _mm256_slli_epi64(_mm256_add_epi64(whole, _mm256_set1_epi64x(1023)), 52);
  return _mm256_mul_pd(p, _mm256_castsi256_pd(scale));
}

// Four lanes: out = the logistic of net and outd the same widened, the library's path taken
// for the lanes `live` leaves out of the vector result (out of range, or near a rounding
// boundary). Returns the largest of 1.0 and those lanes' |out|, as bits.
inline std::uint32_t logistic4(const float* net, float* out, double* outd, unsigned live) {
  const __m256d a = _mm256_sub_pd(_mm256_setzero_pd(), _mm256_cvtps_pd(_mm_loadu_ps(net)));
  const __m256d in_range = _mm256_and_pd(_mm256_cmp_pd(a, _mm256_set1_pd(-700.0), _CMP_GE_OQ),
                                         _mm256_cmp_pd(a, _mm256_set1_pd(87.0), _CMP_LE_OQ));
  const __m256d clamped = _mm256_min_pd(_mm256_max_pd(a, _mm256_set1_pd(-700.0)), _mm256_set1_pd(87.0));
  const __m256d y = _mm256_div_pd(_mm256_set1_pd(1.0), _mm256_add_pd(exp_in_range(clamped), _mm256_set1_pd(1.0)));
  // The bits below float precision: within 64 units of the halfway point, another exponential
  // could round the other way.
  const __m256i offset = _mm256_sub_epi64(_mm256_and_si256(_mm256_castpd_si256(y), _mm256_set1_epi64x(0x1FFFFFFF)),
                                          _mm256_set1_epi64x(0x10000000));
  const __m256i near = _mm256_and_si256(_mm256_cmpgt_epi64(offset, _mm256_set1_epi64x(-64)),
                                        _mm256_cmpgt_epi64(_mm256_set1_epi64x(64), offset));
  const auto vector_lanes =
      static_cast<unsigned>(_mm256_movemask_pd(_mm256_andnot_pd(_mm256_castsi256_pd(near), in_range)));
  const __m128 rounded = _mm256_cvtpd_ps(y);
  _mm_storeu_ps(out, rounded);
  _mm256_storeu_pd(outd, _mm256_cvtps_pd(rounded));
  // The library's path, out of line (it holds the overflow report), lane by lane in order.
  std::uint32_t largest = one_bits;
  for (unsigned m = live & ~vector_lanes; m != 0; m &= m - 1) {
    const auto j = static_cast<std::size_t>(__builtin_ctz(m));
    largest = larger(largest, library_logistic(net[j], out[j], outd[j]));
  }
  return largest;
}

}  // namespace

std::uint32_t logistic_avx2(const float* net, float* out, double* outd, std::size_t count) {
  std::uint32_t largest = one_bits;
  std::size_t first = 0;
  for (; first + 4 <= count; first += 4)
    largest = larger(largest, logistic4(net + first, out + first, outd + first, 0xF));
  if (first == count) return largest;
  // The last lanes go through a padded copy: the lanes past the end compute the logistic of 0.
  // (The AVX-512 file masks them.)
  float padded_net[4] = {};
  float padded_out[4];
  double padded_outd[4];
  const std::size_t rest = count - first;
  for (std::size_t j = 0; j < rest; ++j) padded_net[j] = net[first + j];
  largest = larger(largest, logistic4(padded_net, padded_out, padded_outd, (1u << rest) - 1));
  for (std::size_t j = 0; j < rest; ++j) {
    out[first + j] = padded_out[j];
    outd[first + j] = padded_outd[j];
  }
  return largest;
}

}  // namespace synova::kernels

#pragma GCC pop_options
