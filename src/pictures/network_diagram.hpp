// The network as a picture: nodes in columns by layer, each weight a line whose width grows
// with its magnitude and whose colour gives its sign; a network too large for lines is drawn
// as one heat map per weight matrix. The same weights always give the same bytes.
#pragma once

#include <string>
#include <vector>

#include "engine/network.hpp"
#include "training/pair_file.hpp"

namespace synova {

// A network's shape and weights, as the pictures take them (a copy, so that a replay can keep
// one per frame).
struct network_weights {
  std::vector<int> widths;            // nodes_in_layer, bias nodes included
  std::vector<std::vector<float>> W;  // W[i]: widths[i+1] rows of widths[i], row-major
};
network_weights weights_of(const network& n);

// Lines are drawn for up to this many weights, and layers of up to this many nodes.
inline constexpr std::size_t most_lines = 4096;
inline constexpr int most_nodes_in_a_column = 40;
bool drawn_as_lines(const std::vector<int>& widths);

// A line's width: thinnest at 0, widest at the largest magnitude drawn.
inline constexpr double thinnest_line = 2.0;
inline constexpr double widest_line = 8.0;

// A heat map shows at most this many cells a side; beyond, a cell is the mean of a block.
inline constexpr int most_cells = 64;

struct diagram_options {
  // By layer, each node's mean output over a set's pairs; empty: nodes are drawn white.
  std::vector<std::vector<double>> mean_outputs;
  int most_cells = synova::most_cells;  // a heat map's cells a side at most
};

// Each node's mean output over the set's pairs (their inputs fed through n's forward pass, in
// the set's order, the sum in double); engine faults are raised.
std::vector<std::vector<double>> mean_outputs(network& n, const pair_block& set);

// The <svg> element alone, to stand in a page; svg_document makes a file of it.
std::string network_diagram(const network_weights& nw, const diagram_options& options = {});
std::string svg_document(const std::string& element);

}  // namespace synova
