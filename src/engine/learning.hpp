// The learning rule: output errors and the tolerance test, the deltas of every layer from
// the output back, and the weight update. Online, fixed rate, no momentum.
#pragma once

#include "engine/network.hpp"

namespace synova {

// ERROR[i] becomes target - output for every output node; MAXERR rises to the largest
// absolute error. Returns 1 when every absolute error is at most epsilon, else 0.
int calculate_error(network& n);
int calculate_error();

// DELTA[N-1] = derivative(NET[N-1]) * ERROR; for hidden layers n = N-2..1,
// DELTA[n] = (W[n]^T DELTA[n+1]) * derivative(NET[n]), the derivative kept in NET[n].
void compute_deltas(network& n);
void compute_deltas();

// W[i][j][k] = ((DELTA[i+1][j] x beta) x X[i][k]) + W[i][j][k], in exactly that order.
void backpropagate(network& n);
void backpropagate();

}  // namespace synova
