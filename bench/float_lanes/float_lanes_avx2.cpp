// The float-lane forward sums over blocks of eight rows, with AVX2 and FMA (see
// float_lanes.hpp for why their bits are exact), and the float floor beside them.
#include "float_lanes.hpp"

#pragma GCC push_options
#pragma GCC target("avx2,fma")
#include <immintrin.h>

namespace synova::float_lanes {

namespace {

// The two bits are sticky: once an operation sets one it stays set until written back. A single
// read after all blocks therefore covers the whole call.
constexpr unsigned watched_flags = 0x10 | 0x02;  // MXCSR: underflow, denormal operand

// G blocks side by side; sixteen registers leave room for no more than a few.
template <int G>
unsigned group(const float* packed, std::size_t cols, const float* x, const float* scale, const float* row_bound,
               float* net) {
  // Floats in one block: eight rows for each column. Block g starts at packed + g * block_size,
  // and its column k lies k * 8 floats further on.
  const std::size_t block_size = cols * 8;
  const __m256 wider = _mm256_set1_ps(1.0f + 0x1p-23f);
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  __m256 sum[G], least[G], flagged[G];
  const __m256 x0 = _mm256_set1_ps(x[0]);
  for (int g = 0; g < G; ++g) {
    // x[0] is read before any loop test, so cols must be at least 1.
    sum[g] = _mm256_fmadd_ps(_mm256_loadu_ps(packed + g * block_size), x0, _mm256_setzero_ps());
    least[g] = _mm256_set1_ps(__builtin_inff());
    flagged[g] = _mm256_setzero_ps();
  }
  for (std::size_t k = 1; k < cols; ++k) {
    const __m256 xk = _mm256_set1_ps(x[k]);
    const __m256 ck = _mm256_set1_ps(scale[k]);
    for (int g = 0; g < G; ++g) {
      const __m256 w = _mm256_loadu_ps(packed + g * block_size + k * 8);
      const __m256 r = _mm256_fmadd_ps(w, xk, sum[g]);
      const __m256 d = _mm256_sub_ps(sum[g], r);
      const __m256 rho = _mm256_fmadd_ps(w, xk, d);
      // With a sum of 1 and a term of 2^-24, r is 1 (the tie goes to even), d is 0 and rho is
      // 2^-24; the enlarged rho then lifts the result to 1 + 2^-23, so the lane has moved. A term
      // of 2^-25 leaves it at 1.
      const __m256 moved = _mm256_cmp_ps(_mm256_fmadd_ps(wider, rho, r), r, _CMP_NEQ_UQ);
      // The magnitude is that of the sum before this term, which both tests below need, so sum[g]
      // may be replaced only at the end of the step.
      const __m256 size = _mm256_and_ps(sum[g], magnitude);
      const __m256 looked_at = _mm256_cmp_ps(_mm256_and_ps(_mm256_mul_ps(d, ck), magnitude), size, _CMP_LE_OQ);
      flagged[g] = _mm256_or_ps(flagged[g], _mm256_and_ps(moved, looked_at));
      least[g] = _mm256_min_ps(least[g], size);
      sum[g] = r;
    }
  }
  unsigned redo = 0;
  for (int g = 0; g < G; ++g) {
    const __m256 tiny_below = _mm256_mul_ps(_mm256_loadu_ps(row_bound + 8 * g), _mm256_set1_ps(0x1p-27f));
    // The strict comparison keeps padding rows out: their sums and bound are zero, and 0 < 0 is
    // false. With a single column least is still infinity and nothing is tiny.
    const __m256 tiny = _mm256_cmp_ps(least[g], tiny_below, _CMP_LT_OQ);
    if (_mm256_movemask_ps(_mm256_or_ps(flagged[g], tiny)) != 0) redo |= 1u << g;
    _mm256_storeu_ps(net + 8 * g, sum[g]);
  }
  return redo;
}

template <int G>
void floor_group(const float* packed, std::size_t cols, const float* x, float* net) {
  const std::size_t block_size = cols * 8;
  __m256 sum[G];
  for (int g = 0; g < G; ++g) sum[g] = _mm256_setzero_ps();
  for (std::size_t k = 0; k < cols; ++k) {
    const __m256 xk = _mm256_set1_ps(x[k]);
    for (int g = 0; g < G; ++g) sum[g] = _mm256_fmadd_ps(_mm256_loadu_ps(packed + g * block_size + k * 8), xk, sum[g]);
  }
  for (int g = 0; g < G; ++g) _mm256_storeu_ps(net + 8 * g, sum[g]);
}

// Hands the group width over as a template argument, so the loops over G have a constant count.
// Seven blocks become calls for 3, 3 and 1, starting at blocks 0, 3 and 6.
template <typename Each>
void by_groups(std::size_t blocks, Each each) {
  std::size_t b = 0;
  for (; b + 3 <= blocks; b += 3) each.template operator()<3>(b);
  switch (blocks - b) {
    case 2:
      each.template operator()<2>(b);
      break;
    case 1:
      each.template operator()<1>(b);
      break;
    default:
      break;
  }
}

}  // namespace

std::size_t forward_avx2(const float* packed, std::size_t blocks, std::size_t cols, const float* x, const float* scale,
                         const float* row_bound, float* net) {
  const unsigned before = _mm_getcsr();
  // Clearing the bits first makes the later read tell of this call alone, not of arithmetic the
  // caller did before.
  _mm_setcsr(before & ~watched_flags);
  std::size_t redone = 0;
  by_groups(blocks, [&]<int G>(std::size_t b) {
    const unsigned redo = group<G>(packed + b * cols * 8, cols, x, scale, row_bound + 8 * b, net + 8 * b);
    for (int g = 0; g < G; ++g)
      if ((redo >> g) & 1u) {
        // Takes the whole arrays and an absolute block number, unlike group, which gets pointers
        // already moved to block b. It overwrites the float results that group stored.
        exact_rows(packed, 8, b + static_cast<std::size_t>(g), cols, x, net);
        ++redone;
      }
  });
  const bool tiny = (_mm_getcsr() & watched_flags) != 0;
  _mm_setcsr(before);
  if (!tiny) return redone;
  // The flags do not tell which block raised them, so all are formed again, including those
  // already redone, and the count returned is simply blocks.
  for (std::size_t b = 0; b < blocks; ++b) exact_rows(packed, 8, b, cols, x, net);
  return blocks;
}

void floor_avx2(const float* packed, std::size_t blocks, std::size_t cols, const float* x, float* net) {
  by_groups(blocks, [&]<int G>(std::size_t b) { floor_group<G>(packed + b * cols * 8, cols, x, net + 8 * b); });
}

}  // namespace synova::float_lanes

#pragma GCC pop_options
