// The plane of a network's two inputs coloured by what it puts out: one output on the output
// scale, several as the class of the largest; a grid of cells, one forward pass of the engine
// at the middle of each, with the set's pairs drawn on top as points coloured by their target.
#pragma once

#include <string>

#include "engine/network.hpp"
#include "training/pair_file.hpp"

namespace synova {

// The part of the plane drawn: input 1 from x0 to x1, input 2 from y0 to y1.
struct plane_range {
  double x0 = 0.0, x1 = 1.0;
  double y0 = 0.0, y1 = 1.0;
};

// [0,1] x [0,1] without a set; with one, each input's range over its pairs (widened by 0.5 on
// either side when all its pairs have the same value).
// set: pairs of 2 inputs then `targets` targets.
plane_range range_of(const pair_block* set, int targets);

struct region_settings {
  int cells = 200;         // a side
  double cell_size = 2.0;  // pixels a side of a cell
};

// The middle of cell `i` of `cells` along [low, high], as the float fed to the network.
float cell_middle(double low, double high, int i, int cells);

// The picture as an <svg> element. n has 2 inputs; its vectors are used for the passes. Cell
// (i, j), i from the left and j from the top, is fed input 1 = cell_middle(x0, x1, i) and
// input 2 = cell_middle(y1, y0, j). Engine faults are raised.
std::string decision_regions(network& n, const pair_block* set, const region_settings& settings);

}  // namespace synova
