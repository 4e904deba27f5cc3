// A study, outside the engine: forward sums formed in float lanes (8 per AVX2 register, 16 per
// AVX-512 one) that find the rare steps where the specified rounding, through double then to
// float, can differ from one float rounding, and form those sums the exact way.
#pragma once

#include <cstddef>

namespace synova::float_lanes {

// Why the float lanes give the exact bits
// ---------------------------------------
// A step of a sum is s' = F(D(p + s)): p = w x, exact in double (two floats' significands make
// 48 bits), s the partial sum as a float, D rounding to double and F to float, both to nearest
// with ties to even. A float FMA gives r = F(p + s), one rounding of the exact value t = p + s.
//
// (1) F(D(t)) differs from F(t) only when D(t) is a midpoint m of two neighbouring floats and
//     t is not m: otherwise D(t) and t lie on the same side of every float rounding boundary,
//     or both on m. Then t lies within half a double ulp of m, on r's side of it:
//     |t - m| <= ulp53(m) / 2 <= u 2^-29, with u the spacing of floats at r (on t's side of r;
//     half of r's ulp below a power of two). Call such a step a near tie.
// (2) D(t) = t unless t needs more than 53 significant bits. Let a and b be the positions of
//     the leading bits of s and p, and let x have beta significant bits (at most 24; 1 for a
//     power of two), so that p has at most 24 + beta. t's bits run from position
//     max(a, b) + 1 (a carry) down to min(a - 23, b - 23 - beta): at most 53 of them when
//     -28 <= a - b <= 28 - beta. No near tie there.
// (3) When a - b >= 2, |p| <= |s| / 2, so r lies within a factor of two of s and d = s - r is
//     exact (Sterbenz). The float FMA rho = F(w x + d) is then F(t - r), the residual rounded
//     once. At a near tie |t - r| = u/2 - |t - m| with |t - m| <= u 2^-29, and floats just
//     below the power of two u/2 are u 2^-25 apart: rho is exactly +-u/2.
// (4) By (2) a near tie needs a - b >= 29 - beta (>= 5): then |p| < 2^(b+1) <= |s| 2^(beta-28),
//     and |d| <= |s - t| + |t - r| <= 2|p|, as r is no farther from t than the float s is. So
//     only steps with F(c |d|) <= |s|, c = 2^(27 - beta) the column's scale, are looked at; for
//     those |s - r| <= |s|/4 (c >= 8), so d is exact whatever a - b (Sterbenz), rho = F(t - r)
//     and |rho| <= u/2. There |rho| = u/2 is told by one more FMA: v = F(r + (1 + 2^-23) rho)
//     lies past the midpoint r + rho, so v != r, while |rho| < u/2 (1 - 2^-23) keeps v = r. A
//     step is flagged when it is looked at and v != r. (Without the first test, steps with |p|
//     near |s|, where d is rounded and rho any value, and sums of two floats, which often are
//     midpoints themselves, would be flagged far more often.)
// (5) When a - b <= -29 (the partial sum tiny beside the term), (3) does not hold. Such a step
//     has 0 < |s| < 2^(a+1) <= 2^-28 |p|. The kernel keeps the least |s| of each row over the steps after
//     the first, and the caller gives each row a bound P >= |w| |x| over the row's weights and
//     the inputs: a row whose least |s| is below 2^-27 P is formed the exact way. The first
//     step adds p to zero, which is exact in double: it needs no check.
// (6) (1)-(5) hold while every value is a normal float: the kernel watches the underflow and
//     denormal flags and forms every sum the exact way when one was raised. Sums beyond the
//     float range, and inputs or weights that are no finite numbers, are ruled out by the
//     caller (as the engine's bound on the weights and its largest input do).
// Every near tie is flagged (by (3)-(4) for a - b >= 29 - beta, none between -28 and 28 - beta,
// by (5) below -28); a flag that was no near tie (t itself a midpoint with p small beside s, a
// residual within 2^-23 of half an ulp, an exact zero partial sum) only costs the exact way.

// Weights of `blocks` blocks of L rows (L = 8 for AVX2, 16 for AVX-512), block after block, in
// each block column after column with the L rows' weights of a column side by side; padding
// rows are zero. x has cols floats and scale[k] is column_scale(x[k]). row_bound[j] >=
// max |W[j][k]| x max |x[k]|, 0 for padding rows. Writes net[j] for every row of the blocks, the exact bits; returns how many blocks
// were formed the exact way.
std::size_t forward_avx2(const float* packed, std::size_t blocks, std::size_t cols, const float* x, const float* scale,
                         const float* row_bound, float* net);
std::size_t forward_avx512(const float* packed, std::size_t blocks, std::size_t cols, const float* x,
                           const float* scale, const float* row_bound, float* net);

// c = 2^(27 - beta) for an input of beta significant bits (2^3 for most, 2^26 for 0.5 or 1;
// 2^3 for zero, which adds nothing). Formed once per input vector, as the layer's inputs are.
float column_scale(float x);

// The float floor: the same sums with one float FMA a step and no check (not the exact bits).
void floor_avx2(const float* packed, std::size_t blocks, std::size_t cols, const float* x, float* net);
void floor_avx512(const float* packed, std::size_t blocks, std::size_t cols, const float* x, float* net);

// The exact way, one row at a time, over the same packing (L rows a block).
void exact_rows(const float* packed, std::size_t lanes, std::size_t block, std::size_t cols, const float* x,
                float* net);

}  // namespace synova::float_lanes
