// The transfer functions, their derivatives, the per-node tables and Ftransfer.
#pragma once

#include <cmath>
#include <vector>

#include "engine/network.hpp"

namespace synova {

// Arguments of exp at or above this overflow (the exp_overflow fault); at or below the
// underflow bound exp gives 0.
inline constexpr double exp_overflow_bound = 709.7822265625;
inline constexpr double exp_underflow_bound = -708.39599609375;

float sigmoid00(float x);   // 1.0: the bias node of a hidden layer
float sigmoid00D(float x);  // 0.0
float sigmoid01(float x);   // 1 / (e^-x + 1)
float sigmoid01D(float x);  // y (1 - y) with y = sigmoid01(x) rounded to float

// The exponential of the logistic: an overflow raises the exp_overflow fault (the float_error
// fault when one is already pending, as that one came first), an underflow gives 0 silently.
[[noreturn]] void report_exp_overflow(double argument);
inline double checked_exp(double argument) {
  if (argument >= exp_overflow_bound) report_exp_overflow(argument);
  if (argument <= exp_underflow_bound) return 0.0;
  return std::exp(argument);
}

// The logistic 1 / (e^-x + 1), formed in double and rounded to float once.
inline float logistic(float x) {
  const double t = checked_exp(-static_cast<double>(x));
  return static_cast<float>(1.0 / (t + 1.0));
}

// Fills the tables of layers 1..N-1: hidden layers get the constant pair at node 0 and the
// logistic pair elsewhere; every output node gets the logistic pair.
void create_transfers_derivatives(network& n);
void create_transfers_derivatives();

// OUTPUT[i] = function[i](INPUT[i]) for every row of INPUT, ascending; OUTPUT may be INPUT.
void Ftransfer(const std::vector<sigmoid>& function, const matrix* INPUT, matrix* OUTPUT);

}  // namespace synova
