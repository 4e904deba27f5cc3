// The float-lane forward sums over blocks of sixteen rows, with AVX-512 (see float_lanes.hpp
// for why their bits are exact), and the float floor beside them.
#include "float_lanes.hpp"

#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq,avx512vl,avx2,fma")
#include <immintrin.h>

namespace synova::float_lanes {

namespace {

constexpr unsigned watched_flags = 0x10 | 0x02;  // MXCSR: underflow, denormal operand

// G blocks side by side, so that each chain's latency hides behind the others'. Returns a bit
// for every block whose sums must be formed the exact way.
template <int G>
unsigned group(const float* packed, std::size_t cols, const float* x, const float* scale, const float* row_bound,
               float* net) {
  // Floats in one block: sixteen rows for each column, so column k of block g starts at packed + g
  // * block_size + k * 16.
  const std::size_t block_size = cols * 16;
  const __m512 wider = _mm512_set1_ps(1.0f + 0x1p-23f);
  __m512 sum[G], least[G];
  __mmask16 flagged[G];
  const __m512 x0 = _mm512_set1_ps(x[0]);
  for (int g = 0; g < G; ++g) {
    // Column 0 is handled apart from the loop, which starts at 1; cols must therefore be at least
    // 1.
    sum[g] = _mm512_fmadd_ps(_mm512_loadu_ps(packed + g * block_size), x0, _mm512_setzero_ps());
    least[g] = _mm512_set1_ps(__builtin_inff());
    flagged[g] = 0;
  }
  for (std::size_t k = 1; k < cols; ++k) {
    const __m512 xk = _mm512_set1_ps(x[k]);
    const __m512 ck = _mm512_set1_ps(scale[k]);
    for (int g = 0; g < G; ++g) {
      const __m512 w = _mm512_loadu_ps(packed + g * block_size + k * 16);
      const __m512 r = _mm512_fmadd_ps(w, xk, sum[g]);
      const __m512 d = _mm512_sub_ps(sum[g], r);
      // Adds the same term to what the sum lost in rounding, so rho is the part of the exact
      // result that r misses. With a sum of 1 and a term of 2^-25, r is 1, d is 0 and rho is
      // 2^-25.
      const __m512 rho = _mm512_fmadd_ps(w, xk, d);
      const __mmask16 moved = _mm512_cmp_ps_mask(_mm512_fmadd_ps(wider, rho, r), r, _CMP_NEQ_UQ);
      const __m512 scaled_d = _mm512_abs_ps(_mm512_mul_ps(d, ck));
      // The masked comparison gives 0 in lanes where moved is 0, so it is the AND of both tests.
      // The bits gather over all columns; a lane once flagged stays flagged.
      flagged[g] = static_cast<__mmask16>(flagged[g] |
                                          _mm512_mask_cmp_ps_mask(moved, scaled_d, _mm512_abs_ps(sum[g]), _CMP_LE_OQ));
      least[g] = _mm512_range_ps(least[g], sum[g], 0x0A);  // the smaller magnitude, sign cleared
      sum[g] = r;
    }
  }
  unsigned redo = 0;
  for (int g = 0; g < G; ++g) {
    const __m512 tiny_below = _mm512_mul_ps(_mm512_loadu_ps(row_bound + 16 * g), _mm512_set1_ps(0x1p-27f));
    // A row whose partial sum was exactly zero has least 0 and is caught whenever its bound is
    // above zero; a padding row, with bound 0, is not.
    const __mmask16 tiny = _mm512_cmp_ps_mask(least[g], tiny_below, _CMP_LT_OQ);
    // One lane is enough to send all sixteen rows of the block the exact way.
    if ((flagged[g] | tiny) != 0) redo |= 1u << g;
    _mm512_storeu_ps(net + 16 * g, sum[g]);
  }
  return redo;
}

template <int G>
void floor_group(const float* packed, std::size_t cols, const float* x, float* net) {
  const std::size_t block_size = cols * 16;
  __m512 sum[G];
  for (int g = 0; g < G; ++g) sum[g] = _mm512_setzero_ps();
  for (std::size_t k = 0; k < cols; ++k) {
    const __m512 xk = _mm512_set1_ps(x[k]);
    for (int g = 0; g < G; ++g) sum[g] = _mm512_fmadd_ps(_mm512_loadu_ps(packed + g * block_size + k * 16), xk, sum[g]);
  }
  for (int g = 0; g < G; ++g) _mm512_storeu_ps(net + 16 * g, sum[g]);
}

// Eleven blocks become calls for 4, 4 and 3, starting at blocks 0, 4 and 8; with no blocks nothing
// is called.
template <typename Each>
void by_groups(std::size_t blocks, Each each) {
  std::size_t b = 0;
  for (; b + 4 <= blocks; b += 4) each.template operator()<4>(b);
  switch (blocks - b) {
    case 3:
      each.template operator()<3>(b);
      break;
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

std::size_t forward_avx512(const float* packed, std::size_t blocks, std::size_t cols, const float* x,
                           const float* scale, const float* row_bound, float* net) {
  const unsigned before = _mm_getcsr();
  _mm_setcsr(before & ~watched_flags);
  std::size_t redone = 0;
  by_groups(blocks, [&]<int G>(std::size_t b) {
    // The group gets pointers moved to its first block, so bit g of redo stands for block b + g of
    // the whole packing.
    const unsigned redo = group<G>(packed + b * cols * 16, cols, x, scale, row_bound + 16 * b, net + 16 * b);
    for (int g = 0; g < G; ++g)
      if ((redo >> g) & 1u) {
        exact_rows(packed, 16, b + static_cast<std::size_t>(g), cols, x, net);
        ++redone;
      }
  });
  const bool tiny = (_mm_getcsr() & watched_flags) != 0;
  // Puts back the caller's control bits and flags as they were, dropping what this call raised.
  // The flags must be read before this, and the exact sums below then run under the caller's own
  // state.
  _mm_setcsr(before);
  if (!tiny) return redone;
  for (std::size_t b = 0; b < blocks; ++b) exact_rows(packed, 16, b, cols, x, net);
  return blocks;
}

void floor_avx512(const float* packed, std::size_t blocks, std::size_t cols, const float* x, float* net) {
  by_groups(blocks, [&]<int G>(std::size_t b) { floor_group<G>(packed + b * cols * 16, cols, x, net + 16 * b); });
}

}  // namespace synova::float_lanes

#pragma GCC pop_options
