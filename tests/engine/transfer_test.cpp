/*
 * Pins the scalar logistic, its derivative and the constant pair of the bias nodes to exact bit
 * patterns, and checks the fault raised when the exponential's argument is too large. The value
 * and fault tests depend on shared floating-point flags, so they clear them first: a flag left set
 * changes which fault is reported. The remaining tests build a small network, compare its per-node
 * function tables with these functions, and run Ftransfer in place through one of the tables.
 */
#include "engine/transfer.hpp"

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "engine/fault.hpp"
#include "support/fault_expect.hpp"
#include "support/network_builder.hpp"

namespace synova {
namespace {

// The argument is the net input with its sign turned, printed with six decimals: a net input of
// -710 is reported as 710.000000.
const std::string exp_overflow_report(const char* argument) {
  return std::string(
             "\n\nThe argument being passed to the exponential function e(x) is too large."
             "\nThe argument passed is ") +
         argument +
         "\n\nInspect the training set for abnormally large values."
         "\nThese may cause the net input into the neuron to become too large."
         "\nIf this is the case, rescale the training set to smaller values"
         "\nand start over.";
}

TEST(Transfer, ExactValues) {
  static const struct {
    float x;
    sigmoid function;
    float expected;
    const char* why;
  } cases[] = {
      {0.0f, sigmoid01, 0.5f, "logistic of 0"},
      {0.0f, sigmoid01D, 0.25f, "derivative at 0"},
      // y is the float just below 1.0, so y (1 - y) = (1 - 2^-24) 2^-24 exactly.
      {17.0f, sigmoid01D, std::ldexp(1.0f - std::ldexp(1.0f, -24), -24), "derivative from the float-rounded y"},
      {17.5f, sigmoid01D, 0.0f, "y rounds to 1.0: derivative 0"},
      {708.39599609375f, sigmoid01, 1.0f, "exp underflows to 0 without a report"},
      {1e30f, sigmoid01, 1.0f, "far above the underflow bound"},
      {-709.78f, sigmoid01, 0.0f, "just inside exp's range: a tiny double, 0 as a float"},
      {-104.0f, sigmoid01, 0.0f, "below -150 ln 2 the float result is 0"},
      {-100.0f, sigmoid01D, static_cast<float>(static_cast<double>(sigmoid01(-100.0f)) *
                                               (1.0 - static_cast<double>(sigmoid01(-100.0f)))),
       "large negative input: a small positive derivative"},
      {123.0f, sigmoid00, 1.0f, "bias transfer ignores its input"},
      {-5.0f, sigmoid00D, 0.0f, "bias derivative ignores its input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    clear_float_faults();
    const float value = c.function(c.x);
    // Bit patterns leave no rounding slack and tell 0.0 from -0.0.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(c.expected)) << value;
    EXPECT_FALSE(float_fault_pending());
  }
  // The table computes its expected value for -100 from sigmoid01 itself, so this shows separately
  // that the derivative there is not 0.
  EXPECT_GT(sigmoid01D(-100.0f), 0.0f);
}

TEST(Transfer, ExpOverflowRaisesTheFaultWithTheArgument) {
  clear_float_faults();
  // ExactValues passes -709.78 and this input must fail, so the bound lies between the two,
  // slightly below the 709.782713 where a double's exponential really overflows.
  EXPECT_FAULT_WITH(sigmoid01(-709.7822265625f), exp_overflow_report("709.782227"));
  EXPECT_FAULT_WITH(sigmoid01(-710.0f), exp_overflow_report("710.000000"));
  EXPECT_FAULT_WITH(sigmoid01D(-800.0f), exp_overflow_report("800.000000"));
  EXPECT_FAULT_WITH(sigmoid01(-HUGE_VALF), exp_overflow_report("inf"));
  EXPECT_FALSE(float_fault_pending());
}

TEST(Transfer, PendingFloatFaultTakesPrecedenceOverExpOverflow) {
  // An overflow stored into a float earlier is the fault that came first.
  clear_float_faults();
  std::feraiseexcept(FE_OVERFLOW);
  EXPECT_FAULT_WITH(sigmoid01(-800.0f), "\nHave encountered a floating point error.  Will cease operation.");
  clear_float_faults();
}

TEST(Transfer, TablesGiveHiddenBiasNodesTheConstantPairAndOutputsTheLogistic) {
  test::scoped_network n({3, 4, 2, 2});
  for (int layer = 1; layer < 4; ++layer)
    for (int node = 0; node < n->nodes_in_layer[static_cast<std::size_t>(layer)]; ++node) {
      // Layer 3 is the output layer and has no bias node, so its node 0 must hold the logistic as
      // well.
      const bool bias = node == 0 && layer < 3;
      SCOPED_TRACE(testing::Message() << "layer " << layer << " node " << node);
      EXPECT_EQ(n->transfer[static_cast<std::size_t>(layer)][static_cast<std::size_t>(node)], bias ? sigmoid00 : sigmoid01);
      EXPECT_EQ(n->derivative[static_cast<std::size_t>(layer)][static_cast<std::size_t>(node)], bias ? sigmoid00D : sigmoid01D);
    }
}

TEST(Transfer, FtransferInPlaceReplacesEachElementByItsFunction) {
  test::scoped_network n({2, 3, 1});
  matrix* v = n->NET[1];
  v->Matrix[0][0] = 50.0f;
  v->Matrix[1][0] = 0.0f;
  // exp(-17.5) is about 2.5e-8, less than 2^-25, half the gap between 1.0 and the float below it,
  // so y rounds to 1.0 and the derivative is exactly 0.
  v->Matrix[2][0] = 17.5f;
  Ftransfer(n->derivative[1], v, v);
  EXPECT_EQ(v->Matrix[0][0], 0.0f);
  EXPECT_EQ(v->Matrix[1][0], 0.25f);
  EXPECT_EQ(v->Matrix[2][0], 0.0f);
}

}  // namespace
}  // namespace synova
