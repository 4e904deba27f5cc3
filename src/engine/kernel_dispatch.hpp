// The vector kernels' dispatch, written once for both kernel files: which way the forward sums
// go (a float chain, sums rounded by splitting, or by conversions), the held update and the way
// back when its sums turn tiny, the update with or without floats kept, and the hidden sums by
// groups of columns. Each kernel file includes it after switching on its vector units and runs
// it over its own kernels, so that each holds its own copy, compiled for its units.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdlib>

#include "engine/kernel_support.hpp"
#include "engine/kernels.hpp"

namespace synova::kernels {

// Internal linkage, as in kernel_support.hpp: each file's copy stays its own.
namespace {

// Kernels is a file's set of kernels over blocks of Kernels::height rows:
//   forward_group<G, by_splitting>(packed, cols, x, net)       the sums of G blocks
//   updated_forward_group<G>(packed, cols, x, held, delta, net)  the same, split, the held update made first
//   forward_float_chain<G>(packed, packed_floats, cols, x, xf, net)  the same in float; false after a tie,
//     for G up to float_chain_blocks
//   hidden_sums_groups<G>(packed, rows, cols, first, end, delta, sums)  G groups of height columns
//   update_blocks<floats_kept>(packed, packed_floats, blocks, cols, delta, beta, x)
// and where its dispatch differs from the other file's:
//   split_few_blocks: sums of up to few_blocks blocks without floats, when in range, are split
//     (else rounded by conversions)
//   plain_tail_columns: a last group of up to this many columns of the hidden sums runs as plain
//     chains (0: every group takes the vector kernel)

// Kernels::forward_float_chain<G> for a count of blocks known only at run time, up to most.
template <typename Kernels, int G, int most>
bool float_chains(std::size_t blocks, const double* packed, const float* packed_floats, std::size_t cols,
                  const double* x, const float* xf, float* net) {
  if constexpr (G < most) {
    if (blocks > static_cast<std::size_t>(G))
      return float_chains<Kernels, G + 1, most>(blocks, packed, packed_floats, cols, x, xf, net);
  }
  assert(blocks == static_cast<std::size_t>(G) && "a float chain for every count up to float_chain_blocks");
  return Kernels::template forward_float_chain<G>(packed, packed_floats, cols, x, xf, net);
}

template <typename Kernels>
void forward_sums(const double* packed, const float* packed_floats, std::size_t blocks, std::size_t cols,
                  const double* x, const float* xf, bool sums_in_range, float* net) {
  constexpr std::size_t h = Kernels::height;
  assert(packed_floats == nullptr || xf != nullptr);
  // A chain abandoned after a tie may have passed the float range where the exact one does not:
  // its flags go with it.
  if (packed_floats != nullptr && blocks <= Kernels::float_chain_blocks) {
    const bool stand = attempt(underflow_flag, [&] {
      return blocks == 0 || float_chains<Kernels, 1, static_cast<int>(Kernels::float_chain_blocks)>(
                                blocks, packed, packed_floats, cols, x, xf, net);
    });
    if (stand) return;
  } else if (sums_in_range && (Kernels::split_few_blocks || blocks > few_blocks)) {
    const bool stand = attempt(underflow_flag | denormal_flag, [&] {
      by_groups(blocks, [&]<int G>(std::size_t b) {
        Kernels::template forward_group<G, true>(packed + b * cols * h, cols, x, net + h * b);
      });
      return true;
    });
    if (stand) return;
  }
  by_groups(blocks, [&]<int G>(std::size_t b) {
    Kernels::template forward_group<G, false>(packed + b * cols * h, cols, x, net + h * b);
  });
}

// Where a split sum falls below the smallest normal float (the flags tell), the update stands
// and the sums are formed again by conversions from the updated weights.
template <typename Kernels>
void updated_forward_sums(double* packed, std::size_t blocks, std::size_t cols, const double* x,
                          const held_update& held, float* net) {
  constexpr std::size_t h = Kernels::height;
  const bool tiny = raises(underflow_flag | denormal_flag, [&] {
    by_groups(blocks, [&]<int G>(std::size_t b) {
      Kernels::template updated_forward_group<G>(packed + b * cols * h, cols, x, held, held.delta + h * b, net + h * b);
    });
  });
  if (!tiny) return;
  by_groups(blocks, [&]<int G>(std::size_t b) {
    Kernels::template forward_group<G, false>(packed + b * cols * h, cols, x, net + h * b);
  });
}

// Kernels::hidden_sums_groups<G> for a count of groups known only at run time, up to most.
template <typename Kernels, int G, int most>
void hidden_sums_of_groups(int groups, const double* packed, std::size_t rows, std::size_t cols, std::size_t first,
                           std::size_t end, const float* delta, float* sums) {
  if constexpr (G < most) {
    if (groups > G) {
      hidden_sums_of_groups<Kernels, G + 1, most>(groups, packed, rows, cols, first, end, delta, sums);
      return;
    }
  }
  assert(groups == G && "one to `most` groups of columns at once");
  Kernels::template hidden_sums_groups<G>(packed, rows, cols, first, end, delta, sums);
}

// The columns in runs of Kernels::hidden_groups groups of height columns, a last group alone
// joining the run before it where Kernels::last_group_joins.
template <typename Kernels>
void hidden_sums_by_groups(const double* packed, std::size_t rows, std::size_t cols, std::size_t first,
                           std::size_t end, const float* delta, float* sums) {
  constexpr std::size_t h = Kernels::height;
  assert(first <= end && end <= cols);
  std::size_t vector_end = end;
  if constexpr (Kernels::plain_tail_columns > 0)
    if ((end - first) % h <= Kernels::plain_tail_columns) vector_end = end - (end - first) % h;
  constexpr int most = Kernels::hidden_groups;
  constexpr int longest = Kernels::last_group_joins ? most + 1 : most;
  for (std::size_t j = first; j < vector_end;) {
    const std::size_t left = (vector_end - j + h - 1) / h;
    const int groups = left <= static_cast<std::size_t>(longest) ? static_cast<int>(left) : most;
    hidden_sums_of_groups<Kernels, 1, longest>(groups, packed, rows, cols, j, vector_end, delta, sums);
    j += static_cast<std::size_t>(groups) * h;
  }
  const std::size_t block_size = cols * h;
  for (std::size_t j = vector_end; j < end; ++j) {
    float sum = 0.0f;
    for (std::size_t k = 0; k < rows; ++k)
      sum = static_cast<float>(packed[(k / h) * block_size + j * h + k % h] * static_cast<double>(delta[k]) +
                               static_cast<double>(sum));
    sums[j] = sum;
  }
}

template <typename Kernels>
void update_rows(double* packed, float* packed_floats, std::size_t blocks, std::size_t cols, const float* delta,
                 double beta, const double* x) {
  if (packed_floats != nullptr) {
    Kernels::template update_blocks<true>(packed, packed_floats, blocks, cols, delta, beta, x);
  } else {
    Kernels::template update_blocks<false>(packed, nullptr, blocks, cols, delta, beta, x);
  }
}

}  // namespace

}  // namespace synova::kernels
