// The weights' random source: a 32-bit linear congruential generator with values 0 to 32767,
// the same sequence for a seed on every machine.
#pragma once

#include <cstdint>

namespace synova {

class portable_random {
 public:
  // The state is the seed's 32-bit two's-complement pattern: a negative seed is as good as any.
  void seed(int seed_value);
  // The next value, 0 to 32767.
  int draw();

 private:
  std::uint32_t next_ = 1;
};

}  // namespace synova
