// The current network: its shape, weights, per-layer vectors, per-node function tables and
// learning parameters. Node 0 of the input layer and of every hidden layer is a bias node
// with output 1.0, counted in nodes_in_layer; the output layer has none.
#pragma once

#include <vector>

#include "engine/matrix.hpp"

namespace synova {

// A transfer function or a derivative: float net input in, float out.
using sigmoid = float (*)(float);

struct network {
  int N = 0;                                     // number of layers; 0 means no network exists
  std::vector<int> nodes_in_layer;               // N widths, bias nodes included
  std::vector<matrix*> W;                        // N-1 weights: W[i] is nodes_in_layer[i+1] x nodes_in_layer[i]
  std::vector<matrix*> X;                        // N outputs: X[0] is the input vector (X[0][0] = 1.0)
  std::vector<matrix*> NET;                      // N net inputs, layers 1..N-1; hidden ones hold derivatives after compute_deltas
  std::vector<matrix*> DELTA;                    // N error signals, layers 1..N-1
  matrix* ERROR = nullptr;                       // targets before calculate_error, target - output after it
  std::vector<std::vector<sigmoid>> transfer;    // N tables of nodes_in_layer[i] entries; layer 0's unused
  std::vector<std::vector<sigmoid>> derivative;  // same shape as transfer
  float beta = 0.0f;                             // learning rate
  float epsilon = 0.0f;                          // error tolerance
  float MAXERR = 0.0f;                           // largest absolute output error since it was last reset
};

// The program's one current network. It is never destroyed: the program ends with it in place.
extern network& net;

// Allocates every array, table and matrix of a network of n.N layers of widths
// n.nodes_in_layer. Entries of the tables and elements of the matrices are left unset. When
// storage cannot be had (the out_of_memory fault, or std::bad_alloc) it raises with the network
// holding nothing, as remove_network leaves it.
void create_architecture(network& n);
void create_architecture();

// Releases everything of the network, nodes_in_layer included; N keeps its value.
void remove_network(network& n);
void remove_network();

// True when N and every width can form a network: N >= 2, every width at least 1.
bool shape_is_valid(int N, const std::vector<int>& nodes_in_layer);

}  // namespace synova
