/*
 * Creates an engine network from its layer widths and writes test values straight into the
 * engine's matrices. The widths must be in place before the two create calls, and the weights can
 * be written only after them.
 */
#include "support/network_builder.hpp"

#include "engine/transfer.hpp"

namespace synova::test {

scoped_network::scoped_network(const std::vector<int>& widths, const std::vector<std::vector<float>>& weights) {
  n_.N = static_cast<int>(widths.size());
  n_.nodes_in_layer = widths;
  create_architecture(n_);
  create_transfers_derivatives(n_);
  for (std::size_t i = 0; i + 1 < widths.size(); ++i) {
    const std::size_t count = static_cast<std::size_t>(widths[i]) * static_cast<std::size_t>(widths[i + 1]);
    // Runs through the whole matrix from its first row, so the rows must lie contiguously. A
    // weight list that is too short makes at() throw.
    for (std::size_t e = 0; e < count; ++e) n_.W[i]->Matrix[0][e] = i < weights.size() ? weights[i].at(e) : 0.0f;
  }
}

void scoped_network::set_input(const std::vector<float>& inputs) {
  n_.X[0]->Matrix[0][0] = 1.0f;
  for (std::size_t r = 0; r < inputs.size(); ++r) n_.X[0]->Matrix[r + 1][0] = inputs[r];
}

void scoped_network::set_targets(const std::vector<float>& targets) {
  for (std::size_t r = 0; r < targets.size(); ++r) n_.ERROR->Matrix[r][0] = targets[r];
}

}  // namespace synova::test
