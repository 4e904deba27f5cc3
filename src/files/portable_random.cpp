// Each draw steps the state by next * 1103515245 + 12345 (modulo 2^32) and returns bits
// 16 to 30 of the new state.
#include "files/portable_random.hpp"

namespace synova {

void portable_random::seed(int seed_value) {
  next_ = static_cast<std::uint32_t>(static_cast<std::int32_t>(seed_value));
}

int portable_random::draw() {
  next_ = next_ * 1103515245u + 12345u;
  return static_cast<int>((next_ / 65536u) % 32768u);
}

}  // namespace synova
