// Seeded weights in [-1, 1], the same for a seed on every machine.
#include "files/random_network.hpp"

#include <cstddef>

#include "engine/transfer.hpp"
#include "files/portable_random.hpp"

namespace synova {

namespace {

// s picks the sign (its lower half negative), m the size in steps of 1/32767. m = 0 is +0.0
// on both branches.
float random_weight(portable_random& generator) {
  const int s = generator.draw();
  const int m = generator.draw();
  const double size = static_cast<double>(m) / 32767.0;
  return static_cast<float>(s < 16384 && m != 0 ? -size : size);
}

}  // namespace

void create_random_network(network& n, int seed) {
  portable_random generator;
  generator.seed(seed);
  create_architecture(n);
  create_transfers_derivatives(n);

  // Matrix after matrix, each in the order of its element block (row after row).
  for (matrix* weights : n.W) {
    float* element = weights->Matrix[0];
    const std::size_t count = static_cast<std::size_t>(weights->Rows) * static_cast<std::size_t>(weights->Cols);
    for (std::size_t e = 0; e < count; ++e) element[e] = random_weight(generator);
  }
}

}  // namespace synova
