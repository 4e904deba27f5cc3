// What the vector kernels share: the floating-point flags they watch, the scale
// of their fast sums, and the dispatch over groups of row blocks. Only the kernel files include
// it, each after switching on its vector units.
#pragma once

#include <immintrin.h>

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/transfer.hpp"

namespace synova::kernels {

// Everything here has internal linkage, and the kernel files call no inline function of a
// shared header (std::max and the like included): a copy of one compiled with their vector
// units could be the copy the linker keeps for every caller, on any processor. The test of
// the kernels' symbols holds them to it.
namespace {

inline std::uint32_t larger(std::uint32_t a, std::uint32_t b) { return a < b ? b : a; }
inline std::size_t smaller(std::size_t a, std::size_t b) { return b < a ? b : a; }

// |v| as a bit pattern: ordered as the magnitudes are, with infinities and NaNs above every
// finite float.
inline std::uint32_t magnitude_bits(float v) { return __builtin_bit_cast(std::uint32_t, v) & 0x7FFFFFFFu; }

// 2^-896 takes the smallest normal float to the smallest normal double, so that
// a sum scaled by it falls below the doubles' normal range exactly when the
// unscaled sum falls below the floats' normal range.
inline constexpr double to_scaled = 0x1p-896;
inline constexpr double from_scaled = 0x1p896;

inline constexpr unsigned underflow_flag = 0x10;  // in MXCSR; nothing else in the program reads it
inline constexpr unsigned denormal_flag = 0x02;   // likewise: a denormal operand was met

inline constexpr std::uint32_t one_bits = 0x3F800000;  // 1.0f

// The library's logistic of net into out and, widened, outd; returns |out| as bits.
inline std::uint32_t library_logistic(float net, float& out, double& outd) {
  out = sigmoid01(net);
  outd = static_cast<double>(out);
  return magnitude_bits(out);
}

// Calls run() with the flags in `watched` clear, restores those that were set
// before, and tells whether run() raised any of them.
template <typename Run>
inline bool raises(unsigned watched, Run run) {
  const unsigned found = _mm_getcsr();
  if ((found & watched) != 0) _mm_setcsr(found & ~watched);
  run();
  const unsigned after = _mm_getcsr();
  if ((found & watched) != 0) _mm_setcsr(after | (found & watched));
  return (after & watched) != 0;
}

// Calls attempt(), which returns whether its results can stand, with the flags in `watched`
// clear. They stand when it says so and raised none of those flags; then every flag it raised
// stays, beside those set before. Otherwise every flag is put back as it was, as if the
// attempt had never been made: the exact way that follows raises its own. Returns whether the
// results stand.
template <typename Attempt>
inline bool attempt(unsigned watched, Attempt run) {
  const unsigned found = _mm_getcsr();
  if ((found & watched) != 0) _mm_setcsr(found & ~watched);
  const bool vouched = run();
  const unsigned after = _mm_getcsr();
  if (vouched && (after & watched) == 0) {
    if ((found & watched) != 0) _mm_setcsr(after | (found & watched));
    return true;
  }
  _mm_setcsr(found);
  return false;
}

// Calls each_group.template operator()<G>(first block) over the blocks in
// groups of up to eight.
template <typename Each>
inline void by_groups(std::size_t blocks, Each each_group) {
  std::size_t b = 0;
  for (; b + 8 <= blocks; b += 8) each_group.template operator()<8>(b);
  switch (blocks - b) {
    case 7:
      each_group.template operator()<7>(b);
      break;
    case 6:
      each_group.template operator()<6>(b);
      break;
    case 5:
      each_group.template operator()<5>(b);
      break;
    case 4:
      each_group.template operator()<4>(b);
      break;
    case 3:
      each_group.template operator()<3>(b);
      break;
    case 2:
      each_group.template operator()<2>(b);
      break;
    case 1:
      each_group.template operator()<1>(b);
      break;
    case 0:
      break;
    default:
      // No abort after it: one changed the compiled kernels around every call.
      assert(false && "fewer than eight blocks left");
      break;
  }
}

// e^r for |r| <= ln2 / 2 from its Taylor series to the 13th power, summed by Estrin's scheme:
// a tree of FMAs four deep instead of a chain of thirteen, for vectors V with the operations of
// Ops (fmadd, mul, set1).
template <typename V, typename Ops>
[[gnu::always_inline]] inline V exp_series(V r) {
  static constexpr double inverse_factorial[] = {
      1.0,        1.0,         1.0 / 2,      1.0 / 6,       1.0 / 24,       1.0 / 120,       1.0 / 720,
      1.0 / 5040, 1.0 / 40320, 1.0 / 362880, 1.0 / 3628800, 1.0 / 39916800, 1.0 / 479001600, 1.0 / 6227020800};
  V pairs[7];
  for (int i = 0; i < 7; ++i)
    pairs[i] = Ops::fmadd(Ops::set1(inverse_factorial[2 * i + 1]), r, Ops::set1(inverse_factorial[2 * i]));
  const V r2 = Ops::mul(r, r);
  const V r4 = Ops::mul(r2, r2);
  const V r8 = Ops::mul(r4, r4);
  const V quads[4] = {Ops::fmadd(pairs[1], r2, pairs[0]), Ops::fmadd(pairs[3], r2, pairs[2]),
                      Ops::fmadd(pairs[5], r2, pairs[4]), pairs[6]};
  const V low = Ops::fmadd(quads[1], r4, quads[0]);
  const V high = Ops::fmadd(quads[3], r4, quads[2]);
  return Ops::fmadd(high, r8, low);
}

}  // namespace

}  // namespace synova::kernels
