// Vector kernels of the fast trainer, over weights packed in blocks of rows (four for AVX2,
// eight for AVX-512): block b holds, for every column k, the weights of its rows in column k
// next to each other, as doubles (each the exact value of a float). Padding rows are zero.
// Every kernel gives the bits of the plain loops.
#pragma once

#include <cstddef>
#include <cstdint>

namespace synova::kernels {

// Up to this many blocks the forward sums wait on their chains of roundings rather than on the
// processor's width; beyond it, when in range, they round by arithmetic (and can take a held
// update on the way).
inline constexpr std::size_t few_blocks = 2;

// Up to this many blocks of four rows, the AVX2 path keeps a float copy of the weights of a
// layer whose update is not held back: its sums run as float chains, which wait on a third of
// the latency of the split ones.
inline constexpr std::size_t float_chain_blocks_avx2 = 3;

// net[j] = sum over k = 0, 1, ... of W[j][k] x x[k], rounded to float after every addition,
// for the rows of the padded block count blocks. x has cols doubles (exact floats). When the
// caller vouches that no partial sum can reach the float range's end (sums_in_range), the sums
// of more than few_blocks blocks round each step by arithmetic rather than by conversions, and take
// the exact way where a sum falls below the smallest normal float.
// Up to float_chain_blocks_avx2 blocks the sums may run in float from packed_floats, the same
// weights as floats in the same places, with xf the inputs as floats, and take the exact way
// only where that cannot vouch for the bits; packed_floats may be null where no floats are kept.
void forward_avx2(const double* packed, const float* packed_floats, std::size_t blocks, std::size_t cols,
                  const double* x, const float* xf, bool sums_in_range, float* net);

// sums[j] = sum over rows k = 0 .. rows-1 of W[k][j] x delta[k], rounded to float after every
// addition, for the columns first <= j < end of the cols.
void hidden_sums_avx2(const double* packed, std::size_t rows, std::size_t cols, std::size_t first, std::size_t end,
                      const float* delta, float* sums);

// W[j][k] = ((delta[j] x beta) x x[k]) + W[j][k], rounded to float, for every row of the padded
// blocks (padding rows have delta 0 and stay 0).
// The update keeps packed_floats in step when it is not null.
void update_avx2(double* packed, float* packed_floats, std::size_t blocks, std::size_t cols, const float* delta,
                 double beta, const double* x);

// An update held back from the last pair: the signals of the rows, beta and the inputs.
struct held_update {
  const float* delta;
  double beta;
  const double* x;
};

// update_avx2 with `held`, then forward_avx2 with sums in range, in one pass over the weights:
// each weight is updated, stored and used at once. For a layer of more than few_blocks blocks
// (a team member's share of it may have fewer).
void updated_forward_avx2(double* packed, std::size_t blocks, std::size_t cols, const double* x,
                          const held_update& held, float* net);

// The same three kernels over blocks of eight rows. Up to few_blocks blocks, the forward sums
// wait on their chains of roundings rather than on the processor's width; there they may run
// in float from packed_floats, the same weights as floats in the same places, with xf the
// inputs as floats, and take the exact way only where that cannot vouch for the bits. The
// update keeps packed_floats in step, which costs more than the float chain saves from three
// blocks on. Either pointer may be null where no floats are kept. With more blocks or without
// floats, and when the caller vouches that no partial sum can reach the float range's end
// (sums_in_range), the sums round each step by arithmetic rather than by conversions, and take
// the exact way where a sum falls below the smallest normal float.
void forward_avx512(const double* packed, const float* packed_floats, std::size_t blocks, std::size_t cols,
                    const double* x, const float* xf, bool sums_in_range, float* net);
void hidden_sums_avx512(const double* packed, std::size_t rows, std::size_t cols, std::size_t first, std::size_t end,
                        const float* delta, float* sums);
void update_avx512(double* packed, float* packed_floats, std::size_t blocks, std::size_t cols, const float* delta,
                   double beta, const double* x);

// update_avx512 with `held` (for blocks that keep no floats), then forward_avx512 with sums
// in range, in one pass over the weights: each weight is updated, stored and used at once.
// For a layer of more than few_blocks blocks (a team member's share of it may have fewer).
void updated_forward_avx512(double* packed, std::size_t blocks, std::size_t cols, const double* x,
                            const held_update& held, float* net);

// out[j] = the logistic of net[j], to the bit as 1 / (exp(-net[j]) + 1) with the library's
// exp rounded to float, and outd[j] the same widened, for j < count. The exponential is the
// kernels' own where the result is a normal float and lies well clear of a float rounding
// boundary; elsewhere, and for every input whose exponential would overflow, the library's
// path is taken, in node order. Returns the largest of 1.0 and every |out[j]| (which is 1.0
// unless some out[j] is a NaN), as bits.
std::uint32_t logistic_avx2(const float* net, float* out, double* outd, std::size_t count);
std::uint32_t logistic_avx512(const float* net, float* out, double* outd, std::size_t count);

// The per-node work of a pair, for both vector paths (a processor with AVX-512 has AVX2).

// xd[i] = x[i] widened, for i < count; returns the largest |x[i]| as its bits, which order as
// the magnitudes do, with infinities and NaNs above every finite float.
std::uint32_t widen_avx2(const float* x, double* xd, std::size_t count);

// The largest |v[i]|, i < count, as its bits.
std::uint32_t largest_bits_avx2(const float* v, std::size_t count);

// error[i] = target[i] - out[i] rounded to float, with maxerr raised to every larger |error|;
// 1 when no |error| exceeds epsilon, else 0. The comparisons signal on a NaN as the
// plain loop's do.
int output_errors_avx2(const float* target, const float* out, std::size_t count, float epsilon, float& maxerr,
                       float* error);

// The logistic's derivative y (1 - y) from each output y, and delta[i] = derivative x
// signal[i], each rounded to float; the derivatives are kept in slope unless it is null.
// delta may be signal.
void logistic_deltas_avx2(const float* y, const float* signal, float* slope, float* delta, std::size_t count);

}  // namespace synova::kernels
