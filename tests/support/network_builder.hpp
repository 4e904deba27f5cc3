// Builds private engine networks for tests, released when the holder goes out of scope.
#pragma once

#include <vector>

#include "engine/network.hpp"

namespace synova::test {

class scoped_network {
 public:
  // widths include the bias nodes; weights[i] is W[i] row-major (may be empty: all 0).
  explicit scoped_network(const std::vector<int>& widths, const std::vector<std::vector<float>>& weights = {});
  ~scoped_network() { remove_network(n_); }
  scoped_network(const scoped_network&) = delete;
  scoped_network& operator=(const scoped_network&) = delete;

  network& get() { return n_; }
  network* operator->() { return &n_; }

  // Element (r, c) of W[i], and element r of a column vector.
  float& weight(int i, int r, int c) { return n_.W[static_cast<std::size_t>(i)]->Matrix[r][c]; }
  void set_input(const std::vector<float>& inputs);    // X[0] = (1.0, inputs...)
  void set_targets(const std::vector<float>& targets);  // ERROR = targets

 private:
  network n_;
};

}  // namespace synova::test
