/*
 * Checks how a network's vectors and matrices are allocated and released, and which layer widths
 * count as a valid shape. Tests that only look at shapes let scoped_network build the network.
 * Those about failure and removal fill in N and nodes_in_layer of a bare network, call
 * create_architecture themselves and then inspect what the struct still holds.
 */
#include "engine/network.hpp"

#include <gtest/gtest.h>

#include "support/fault_expect.hpp"
#include "support/network_builder.hpp"

namespace synova {
namespace {

// A null matrix ends only this helper, since ASSERT_NE returns from the enclosing function; the
// calling test goes on.
void expect_shape(const matrix* m, int rows, int cols) {
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Rows, rows);
  EXPECT_EQ(m->Cols, cols);
}

TEST(Network, ArchitectureAllocatesEveryVectorAndMatrixInItsShape) {
  // Two inputs, a hidden layer of a bias node and three logistic nodes, two outputs.
  test::scoped_network n({3, 4, 2});
  // Rows are the nodes of the layer fed, columns those of the layer feeding it: widths 3, 4, 2
  // give 4 x 3, then 2 x 4.
  expect_shape(n->W[0], 4, 3);
  expect_shape(n->W[1], 2, 4);
  const int widths[] = {3, 4, 2};
  for (std::size_t i = 0; i < 3; ++i) {
    expect_shape(n->X[i], widths[i], 1);
    expect_shape(n->NET[i], widths[i], 1);
    expect_shape(n->DELTA[i], widths[i], 1);
    EXPECT_EQ(n->transfer[i].size(), static_cast<std::size_t>(widths[i]));
    EXPECT_EQ(n->derivative[i].size(), static_cast<std::size_t>(widths[i]));
  }
  expect_shape(n->ERROR, 2, 1);
}

TEST(Network, AMatrixThatCannotBeHadHalfwayLeavesTheNetworkHoldingNothing) {
  // Everything of layers 0 and 1 is had before W[1] (0 x 4) is refused; the leak check of the
  // sanitizer build sees anything kept.
  network n;
  n.N = 4;
  n.nodes_in_layer = {3, 4, 0, 2};
  EXPECT_FAULT_WITH(create_architecture(n), "\n\nNot enought memory to hold this 0 X 4 matrix");
  EXPECT_EQ(n.N, 4);
  EXPECT_TRUE(n.nodes_in_layer.empty());
  EXPECT_TRUE(n.W.empty());
  EXPECT_TRUE(n.X.empty());
  EXPECT_EQ(n.ERROR, nullptr);
}

TEST(Network, TwoLayersHaveOneWeightMatrix) {
  test::scoped_network n({5, 3});
  // Asserted rather than expected, because W[0] is indexed next.
  ASSERT_EQ(n->W.size(), 1u);
  expect_shape(n->W[0], 3, 5);
}

TEST(Network, RemovalReleasesEverythingButKeepsTheLayerCount) {
  network n;
  n.N = 3;
  n.nodes_in_layer = {2, 2, 1};
  create_architecture(n);
  remove_network(n);
  EXPECT_EQ(n.N, 3);
  EXPECT_TRUE(n.nodes_in_layer.empty());
  EXPECT_TRUE(n.W.empty());
  EXPECT_TRUE(n.X.empty());
  EXPECT_EQ(n.ERROR, nullptr);
}

TEST(Network, ShapeValidity) {
  // Widths of input and hidden layers include the bias node, so a width of 1 there leaves no other
  // node.
  static const struct {
    int N;
    std::vector<int> widths;
    bool valid;
    const char* why;
  } cases[] = {
      {2, {1, 1}, true, "smallest network: no inputs, one output"},
      {3, {3, 1, 2}, true, "a hidden layer of its bias node alone"},
      {1, {3}, false, "one layer"},
      {3, {3, 0, 2}, false, "empty layer"},
      {2, {3, -1}, false, "negative width"},
      {3, {3, 2}, false, "fewer widths than layers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(shape_is_valid(c.N, c.widths), c.valid);
  }
}

}  // namespace
}  // namespace synova
