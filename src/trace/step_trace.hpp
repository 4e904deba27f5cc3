// One training step's every figure, read from the network's own vectors between the plain
// engine's operations, so that each is the value the trainer computes, bit for bit.
#pragma once

#include <vector>

#include "engine/network.hpp"

namespace synova {

// Vectors by layer are indexed by the layer's number, 0 the input layer; a layer that has no
// such figure (the input layer's net inputs, slopes and deltas) holds an empty vector.
// Matrices are W[0], W[1], ... each row-major, rows being the nodes fed.
struct step_trace {
  long pass = 0;                               // from 1
  int pair = 0;                                // within the pass, from 1
  std::vector<float> targets;                  // the pair's targets, one per output node
  std::vector<std::vector<float>> net_inputs;  // NET after the forward pass (bias nodes as computed)
  std::vector<std::vector<float>> outputs;     // X after it; outputs[0] is the input vector, bias node 1
  std::vector<float> errors;                   // target - output, as calculate_error leaves ERROR
  bool updated = false;                        // some error was beyond the tolerance: the weights learned
  // Only when updated (empty otherwise):
  std::vector<std::vector<float>> slopes;    // the derivative at each node's net input
  std::vector<std::vector<float>> deltas;    // DELTA after compute_deltas
  std::vector<std::vector<double>> changes;  // (DELTA[i+1][j] x beta) x X[i][k], formed in double
  // Always:
  std::vector<std::vector<float>> weights_before;  // the weights the step started from
  std::vector<std::vector<float>> weights;         // after it (the same when not updated)
};

// Presents one pair (nodes_in_layer[0]-1 inputs then nodes_in_layer[N-1] targets) to the
// network as the plain engine trains it, and keeps every figure. pass and pair are only
// written into the record. Engine faults are raised as the engine raises them.
step_trace trace_pair(network& n, const float* pair, long pass, int pair_number);

}  // namespace synova
