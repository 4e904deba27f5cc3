// synova_layers, synova_weights and synova_rate: a network's widths, weights and learning rate as
// its file lists them, for callers that keep or show them without going through a file.
#pragma GCC visibility push(default)
#include "synova.h"
#pragma GCC visibility pop

#include <algorithm>
#include <cstddef>

#include "library/network_handle.hpp"

int synova_layers(const synova_network* net, int* widths, int size) {
  if (net == nullptr) return 0;
  const synova::network& n = net->n;
  if (widths != nullptr && size > 0) std::copy_n(n.nodes_in_layer.begin(), std::min(n.N, size), widths);
  return n.N;
}

long synova_weights(const synova_network* net, float* weights, long size) {
  if (net == nullptr) return 0;
  if (weights != nullptr && size > 0) synova::library::catch_up(*net);
  long count = 0;
  for (const synova::matrix* w : net->n.W) {
    const long here = static_cast<long>(w->Rows) * w->Cols;
    if (weights != nullptr && count < size) {
      const long taken = std::min(here, size - count);
      std::copy(w->Matrix[0], w->Matrix[0] + taken, weights + count);
    }
    count += here;
  }
  return count;
}

float synova_rate(const synova_network* net) { return net == nullptr ? 0.0f : net->n.beta; }
