/*
 * Refills one member's float and double input buffers when the pair number changes.
 */
#include "engine/trainer_inputs.hpp"

#include <algorithm>
#include <utility>

#include "engine/kernels.hpp"

namespace synova {

void member_inputs::take(const float* inputs, std::uint64_t pair, std::uint64_t kept) {
  if (pair == now_pair_) return;
  if (kept == now_pair_) {
    // Swapping before the refill keeps the held-back pair's doubles where of_pair finds them.
    std::swap(now_, before_);
    before_pair_ = now_pair_;
  }
  const std::size_t count = x_.size() - 1;
  std::copy(inputs, inputs + count, x_.begin() + 1);
  kernels::widen_avx2(inputs, now_.data() + 1, count);
  now_pair_ = pair;
}

}  // namespace synova
