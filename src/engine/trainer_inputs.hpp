// A team member's own copy of a pair's inputs to the first layer. Taken from the pair itself,
// which no one writes, its lines stay in every member's cache; the lines of the caller's copy,
// written at every pair, would have to be fetched from the caller's cache one by one. Each
// copy knows which pair it holds: a member that took no share of a pair (the others did its
// part) takes the caller's copy instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace synova {

inline constexpr std::uint64_t no_pair = std::numeric_limits<std::uint64_t>::max();

class member_inputs {
 public:
  // width: the layer's nodes, its bias node first.
  explicit member_inputs(std::size_t width) : x_(width, 1.0f), now_(width, 1.0), before_(width, 1.0) {}

  // The inputs of pair number `pair`, unless they are here already; the inputs of pair
  // `kept` (an update held back) are kept aside when they are the last ones taken.
  void take(const float* inputs, std::uint64_t pair, std::uint64_t kept);

  // As floats and as doubles, the bias node first: those of the last pair taken.
  const float* floats() const { return x_.data(); }
  const double* doubles() const { return now_.data(); }

  // The inputs of pair number `pair` as doubles, or null when they are not here.
  const double* of_pair(std::uint64_t pair) const {
    if (pair == now_pair_) return now_.data();
    if (pair == before_pair_) return before_.data();
    return nullptr;
  }

 private:
  std::vector<float> x_;
  std::vector<double> now_, before_;
  std::uint64_t now_pair_ = no_pair, before_pair_ = no_pair;
};

}  // namespace synova
