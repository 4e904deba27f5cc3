// What a propagation found in its observations, for a caller that reports where they ended.
#pragma once

#include <cstddef>
#include <cstdint>

namespace synova {

struct results_summary {
  std::uint64_t observations = 0;  // whole observations propagated
  std::size_t left_over = 0;       // inputs of a group the observations broke off in
};

}  // namespace synova
