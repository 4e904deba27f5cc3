/*
 * Trains a fully connected logistic network in plain loops, one pattern at a time, and prints its
 * weights as text. A training step loads a pattern, runs forward, turns the targets in ERROR into
 * differences and, if one is out of tolerance, goes on to deltas and then update. The steps
 * communicate only through the network's arrays, which they overwrite in place, so their order
 * matters. Products and sums are formed in double and stored as float at each step, which makes
 * the results depend on the order of operations to the last bit.
 */
#include "reference/reference.hpp"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace synova::reference {

ref_network make_network(const std::vector<int>& widths) {
  ref_network n;
  n.widths = widths;
  const std::size_t L = widths.size();
  // W[i] leads from layer i to layer i + 1, stored row by row: widths {3, 2} give 2 rows of 3,
  // with the weight from node k to node j at j * 3 + k.
  for (std::size_t i = 0; i + 1 < L; ++i)
    n.W.emplace_back(static_cast<std::size_t>(widths[i + 1]) * static_cast<std::size_t>(widths[i]), 0.0f);
  for (std::size_t i = 0; i < L; ++i) {
    n.X.emplace_back(static_cast<std::size_t>(widths[i]), 0.0f);
    n.NET.emplace_back(static_cast<std::size_t>(widths[i]), 0.0f);
    n.DELTA.emplace_back(static_cast<std::size_t>(widths[i]), 0.0f);
  }
  n.ERROR.assign(static_cast<std::size_t>(widths[L - 1]), 0.0f);
  return n;
}

// t = exp(-x) in double; 1 / (t + 1) rounded to float. exp overflows for arguments of
// 709.7822265625 and above and gives 0 for -708.39599609375 and below.
float logistic(float x) {
  double argument = -static_cast<double>(x);
  double t;
  if (argument >= 709.7822265625) throw std::range_error("exp overflow");
  // A t this small vanishes when added to 1, so the result is exactly 1 with or without this
  // branch; it spares exp an underflow.
  if (argument <= -708.39599609375)
    t = 0.0;
  else
    t = std::exp(argument);
  double value = 1.0 / (t + 1.0);
  return static_cast<float>(value);
}

// Works from the output already rounded to float: x = 0 gives 0.25, while x = 20 gives y = 1 and
// so a derivative of exactly 0.
float logistic_derivative(float x) {
  float y = logistic(x);
  double value = static_cast<double>(y) * (1.0 - static_cast<double>(y));
  return static_cast<float>(value);
}

// Node 0 is a bias node in every layer but the output layer, where it is an ordinary neuron.
static bool is_bias(const ref_network& n, std::size_t layer, std::size_t node) {
  return node == 0 && layer + 1 < n.widths.size();
}

void forward(ref_network& n) {
  const std::size_t L = n.widths.size();
  for (std::size_t i = 0; i + 1 < L; ++i) {
    std::size_t rows = static_cast<std::size_t>(n.widths[i + 1]);
    std::size_t cols = static_cast<std::size_t>(n.widths[i]);
    for (std::size_t j = 0; j < rows; ++j) {
      float sum = 0.0f;
      for (std::size_t k = 0; k < cols; ++k) {
        double product = static_cast<double>(n.W[i][j * cols + k]) * static_cast<double>(n.X[i][k]);
        double added = product + static_cast<double>(sum);
        // Rounding after every term is deliberate in effect: a double accumulator or another order
        // of k could change the last bits.
        sum = static_cast<float>(added);
      }
      n.NET[i + 1][j] = sum;
    }
    for (std::size_t j = 0; j < rows; ++j) {
      // The bias node's net input is stored but never reaches logistic, so it can neither alter
      // the output of 1 nor raise the overflow error.
      if (is_bias(n, i + 1, j))
        n.X[i + 1][j] = 1.0f;
      else
        n.X[i + 1][j] = logistic(n.NET[i + 1][j]);
    }
  }
}

// Expects targets in ERROR and leaves target minus output there, so a second call would subtract
// the outputs again. A difference equal to epsilon is within tolerance. MAXERR only grows here;
// the training loop resets it.
int error_and_tolerance(ref_network& n) {
  int result = 1;
  const std::vector<float>& output = n.X.back();
  for (std::size_t i = 0; i < n.ERROR.size(); ++i) {
    double d = static_cast<double>(n.ERROR[i]) - static_cast<double>(output[i]);
    n.ERROR[i] = static_cast<float>(d);
    float Z = static_cast<float>(std::fabs(d));
    if (Z > n.epsilon) result = 0;
    if (Z > n.MAXERR) n.MAXERR = Z;
  }
  return result;
}

void deltas(ref_network& n) {
  const std::size_t L = n.widths.size() - 1;
  for (std::size_t i = 0; i < static_cast<std::size_t>(n.widths[L]); ++i) {
    float derivative = logistic_derivative(n.NET[L][i]);
    n.DELTA[L][i] = derivative;
    double product = static_cast<double>(n.DELTA[L][i]) * static_cast<double>(n.ERROR[i]);
    n.DELTA[L][i] = static_cast<float>(product);
  }
  // With two layers this starts at 0 and the body is skipped; stopping at 1 also keeps the
  // unsigned index from wrapping.
  for (std::size_t layer = L - 1; layer >= 1; --layer) {
    std::size_t rows = static_cast<std::size_t>(n.widths[layer + 1]);
    std::size_t cols = static_cast<std::size_t>(n.widths[layer]);
    for (std::size_t j = 0; j < cols; ++j) {
      float sum = 0.0f;
      for (std::size_t k = 0; k < rows; ++k) {
        double product = static_cast<double>(n.W[layer][k * cols + j]) * static_cast<double>(n.DELTA[layer + 1][k]);
        double added = product + static_cast<double>(sum);
        sum = static_cast<float>(added);
      }
      n.DELTA[layer][j] = sum;
    }
    // Net inputs are replaced by derivatives, so forward must run again before another call. The
    // bias node's 0 makes its delta 0, and update then leaves the finite weights leading into it
    // unchanged.
    for (std::size_t j = 0; j < cols; ++j)
      n.NET[layer][j] = is_bias(n, layer, j) ? 0.0f : logistic_derivative(n.NET[layer][j]);
    for (std::size_t j = 0; j < cols; ++j) {
      double product = static_cast<double>(n.DELTA[layer][j]) * static_cast<double>(n.NET[layer][j]);
      n.DELTA[layer][j] = static_cast<float>(product);
    }
  }
}

// Adds, because ERROR is target minus output: delta 0.125, beta 0.5, input 1 and weight 0.25 give
// 0.3125.
void update(ref_network& n) {
  for (std::size_t i = 0; i + 1 < n.widths.size(); ++i) {
    std::size_t rows = static_cast<std::size_t>(n.widths[i + 1]);
    std::size_t cols = static_cast<std::size_t>(n.widths[i]);
    for (std::size_t j = 0; j < rows; ++j)
      for (std::size_t k = 0; k < cols; ++k) {
        double first = static_cast<double>(n.DELTA[i + 1][j]) * static_cast<double>(n.beta);
        double second = first * static_cast<double>(n.X[i][k]);
        double sum = second + static_cast<double>(n.W[i][j * cols + k]);
        n.W[i][j * cols + k] = static_cast<float>(sum);
      }
  }
}

// A pair holds the inputs, then the targets; with widths {3, 1}, {0, 1, 0.25} sets X[0] to 1, 0, 1
// and ERROR to 0.25.
int train_pair(ref_network& n, const float* pair) {
  std::size_t inputs = static_cast<std::size_t>(n.widths[0]) - 1;
  n.X[0][0] = 1.0f;
  for (std::size_t r = 0; r < inputs; ++r) n.X[0][r + 1] = pair[r];
  for (std::size_t r = 0; r < n.ERROR.size(); ++r) n.ERROR[r] = pair[inputs + r];
  forward(n);
  int within = error_and_tolerance(n);
  if (within == 0) {
    deltas(n);
    update(n);
  }
  return within;
}

// Converges only after a whole cycle without an update, since each pair already sees the weights
// changed by those before it.
run_result train_until_converged(ref_network& n, const std::vector<float>& set, int obs, long max_cycles) {
  run_result result;
  std::size_t pair_size = static_cast<std::size_t>(n.widths[0]) - 1 + n.ERROR.size();
  n.MAXERR = 0.0f;
  while (result.cycles < max_cycles) {
    bool updated = false;
    for (int p = 0; p < obs; ++p)
      if (train_pair(n, &set[static_cast<std::size_t>(p) * pair_size]) == 0) updated = true;
    ++result.cycles;
    result.last_maxerr = n.MAXERR;
    if (!updated) {
      result.converged = true;
      break;
    }
    n.MAXERR = 0.0f;
  }
  return result;
}

std::string weights_file(const ref_network& n) {
  std::string text;
  char field[64];
  std::snprintf(field, sizeof field, "@%f %d\n", static_cast<double>(n.beta), static_cast<int>(n.widths.size()));
  text += field;
  for (int width : n.widths) {
    std::snprintf(field, sizeof field, "%d ", width);
    text += field;
  }
  text += "\n";
  for (std::size_t i = 0; i + 1 < n.widths.size(); ++i) {
    text += "\n";
    std::size_t rows = static_cast<std::size_t>(n.widths[i + 1]);
    std::size_t cols = static_cast<std::size_t>(n.widths[i]);
    for (std::size_t r = 0; r < rows; ++r) {
      for (std::size_t c = 0; c < cols; ++c) {
        std::snprintf(field, sizeof field, "%11.6f ", static_cast<double>(n.W[i][r * cols + c]));
        text += field;
      }
      text += "\n";
    }
  }
  return text;
}

}  // namespace synova::reference
