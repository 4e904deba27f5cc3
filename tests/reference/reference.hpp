// A plain reference of the learning arithmetic, written as literally as the rules read and
// sharing no code with the engine. The engine, now and after any speed work, is held to it
// bit for bit.
#pragma once

#include <string>
#include <vector>

namespace synova::reference {

struct ref_network {
  std::vector<int> widths;                 // nodes per layer, bias nodes included
  std::vector<std::vector<float>> W;       // W[i]: widths[i+1] rows x widths[i] columns, row-major
  std::vector<std::vector<float>> X;       // outputs per layer; X[0][0] is the bias input 1.0
  std::vector<std::vector<float>> NET;     // net inputs per layer (index 0 unused)
  std::vector<std::vector<float>> DELTA;   // error signals per layer (index 0 unused)
  std::vector<float> ERROR;                // targets, then target - output
  float beta = 0.0f;
  float epsilon = 0.0f;
  float MAXERR = 0.0f;
};

// A network of the given widths with every weight 0 and every vector sized.
ref_network make_network(const std::vector<int>& widths);

float logistic(float x);             // throws std::range_error where exp would overflow
float logistic_derivative(float x);

void forward(ref_network& n);
int error_and_tolerance(ref_network& n);
void deltas(ref_network& n);
void update(ref_network& n);

// One training pair: inputs then targets. Returns 1 when every output was within tolerance
// (no update), 0 when the weights were updated.
int train_pair(ref_network& n, const float* pair);

struct run_result {
  long cycles = 0;         // completed passes
  float last_maxerr = 0;   // MAXERR of the last pass
  bool converged = false;
};

// Passes over the set until one needs no update, or max_cycles passes have run.
run_result train_until_converged(ref_network& n, const std::vector<float>& set, int obs, long max_cycles);

// The weights file as the program writes it.
std::string weights_file(const ref_network& n);

}  // namespace synova::reference
