// Allocation and release of the whole storage of a network, all at once.
#include "engine/network.hpp"

#include <cassert>

namespace synova {

network& net = *new network;

namespace {

// Expects a network holding no storage, because old pointers are overwritten without being
// released. Slots are set to null before matrices are made, so after a fault remove_network meets
// only real matrices or nulls.
void allocate_storage(network& n) {
  const int N = n.N;
  const auto layers = static_cast<std::size_t>(N);
  n.derivative.assign(layers, {});
  n.transfer.assign(layers, {});
  n.DELTA.assign(layers, nullptr);
  n.ERROR = create_matrix(n.nodes_in_layer[layers - 1], 1);
  n.NET.assign(layers, nullptr);
  n.X.assign(layers, nullptr);
  n.W.assign(layers - 1, nullptr);
  for (std::size_t i = 0; i < layers; ++i) {
    const int width = n.nodes_in_layer[i];
    // A negative width would become a huge size here; clamped to 0, it is left for create_matrix
    // to refuse.
    n.derivative[i].assign(static_cast<std::size_t>(width > 0 ? width : 0), nullptr);
    n.transfer[i].assign(static_cast<std::size_t>(width > 0 ? width : 0), nullptr);
    n.DELTA[i] = create_matrix(width, 1);
    n.NET[i] = create_matrix(width, 1);
    n.X[i] = create_matrix(width, 1);
    // One row per node of the next layer: widths 3, 4, 1 give a 4 x 3 and a 1 x 4 matrix.
    if (i + 1 < layers) n.W[i] = create_matrix(n.nodes_in_layer[i + 1], width);
  }
}

}  // namespace

void create_architecture(network& n) {
  assert(n.N >= 1 && n.nodes_in_layer.size() == static_cast<std::size_t>(n.N));
  try {
    allocate_storage(n);
  } catch (...) {
    // A fault halfway gives back whatever was had; the widths go too.
    remove_network(n);
    throw;
  }
}

// Copes with a half-built network, as release_matrix ignores null, and a second call finds nothing
// left to release.
void remove_network(network& n) {
  n.nodes_in_layer.clear();
  n.nodes_in_layer.shrink_to_fit();
  release_matrix(n.ERROR);
  n.ERROR = nullptr;
  for (auto* group : {&n.W, &n.NET, &n.X, &n.DELTA}) {
    for (matrix* m : *group) release_matrix(m);
    group->clear();
    group->shrink_to_fit();
  }
  n.transfer.clear();
  n.transfer.shrink_to_fit();
  n.derivative.clear();
  n.derivative.shrink_to_fit();
}

void create_architecture() { create_architecture(net); }
void remove_network() { remove_network(net); }

bool shape_is_valid(int N, const std::vector<int>& nodes_in_layer) {
  // N is tested first, so a negative count is never converted to an unsigned size.
  if (N < 2 || nodes_in_layer.size() != static_cast<std::size_t>(N)) return false;
  for (int width : nodes_in_layer)
    if (width < 1) return false;
  return true;
}

}  // namespace synova
