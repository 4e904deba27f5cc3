/*
 * Checks the matrix type on small hand-made matrices: its storage layout, the fault for shapes
 * that cannot be created, and the two products. The values are chosen so that a different order of
 * summing or rounding changes the result, which is why exact equality is used.
 */
#include "engine/matrix.hpp"

#include <gtest/gtest.h>

#include "support/fault_expect.hpp"

namespace synova {
namespace {

// Owns one matrix for the length of a test. The values fill the block row by row and must not
// outnumber its elements; elements without a value are not set here.
struct matrix_holder {
  matrix* m;
  matrix_holder(int rows, int cols, std::initializer_list<float> values) : m(create_matrix(rows, cols)) {
    float* e = m->Matrix[0];
    for (float v : values) *e++ = v;
  }
  ~matrix_holder() { release_matrix(m); }
};

TEST(Matrix, RowPointersWalkOneRowMajorBlock) {
  matrix_holder a(4, 3, {});
  EXPECT_EQ(a.m->Rows, 4);
  EXPECT_EQ(a.m->Cols, 3);
  // Row i starts 3 * i floats after row 0, so code may walk all elements from Matrix[0].
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a.m->Matrix[i], a.m->Matrix[0] + 3 * i);
}

TEST(Matrix, EmptyNegativeOrUnobtainableShapesRaiseTheMemoryFault) {
  EXPECT_FAULT_WITH(create_matrix(0, 1), "\n\nNot enought memory to hold this 0 X 1 matrix");
  EXPECT_FAULT_WITH(create_matrix(3, 0), "\n\nNot enought memory to hold this 3 X 0 matrix");
  EXPECT_FAULT_WITH(create_matrix(-2, 5), "\n\nNot enought memory to hold this -2 X 5 matrix");
  // 140 TB, beyond the address space (AddressSanitizer would stop the program at such a request).
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_FAULT_WITH(create_matrix(32767, 1 << 30), "\n\nNot enought memory to hold this 32767 X 1073741824 matrix");
#endif
}

TEST(Matrix, ProductRoundsTheRunningSumToFloatAfterEveryAddition) {
  // 16777216 + 1 = 16777217 is not a float: it rounds back to 16777216 before each next k,
  // where a double accumulator would reach 16777218.
  matrix_holder left(1, 3, {16777216.0f, 1.0f, 1.0f});
  matrix_holder right(3, 1, {1.0f, 1.0f, 1.0f});
  // The -1 must vanish: the product replaces what the result held and does not add to it.
  matrix_holder product(1, 1, {-1.0f});
  matrix_multiply(left.m, right.m, product.m);
  EXPECT_EQ(product.m->Matrix[0][0], 16777216.0f);
}

TEST(Matrix, ProductSumsInAscendingK) {
  // Order matters: 1 + 16777216 + 1 ascending gives 16777216 + 1 -> 16777216 (ties to even),
  // whereas 1 + 1 + 16777216 would give 16777218.
  matrix_holder left(2, 3, {1.0f, 16777216.0f, 1.0f, 1.0f, 1.0f, 16777216.0f});
  matrix_holder right(3, 1, {1.0f, 1.0f, 1.0f});
  matrix_holder product(2, 1, {});
  matrix_multiply(left.m, right.m, product.m);
  EXPECT_EQ(product.m->Matrix[0][0], 16777216.0f);
  EXPECT_EQ(product.m->Matrix[1][0], 16777218.0f);
}

TEST(Matrix, OneByOneProductIsThePlainProductRoundedToFloat) {
  // 1.1f * 1.1f in double is 1.2100000524520874...; as a float it is 1.21000003814697265625.
  matrix_holder left(1, 1, {1.1f});
  matrix_holder right(1, 1, {1.1f});
  matrix_holder product(1, 1, {});
  matrix_multiply(left.m, right.m, product.m);
  // The product of two floats is exact in double, so only the final conversion rounds.
  EXPECT_EQ(product.m->Matrix[0][0], static_cast<float>(static_cast<double>(1.1f) * static_cast<double>(1.1f)));
}

TEST(Matrix, ElementwiseProductInPlaceAndOverLeftsRowsOnly) {
  matrix_holder left(2, 1, {3.0f, -2.0f});
  matrix_holder right(3, 1, {0.5f, 4.0f, 9.0f});
  // Result is Left itself: 3 x 0.5 = 1.5 and -2 x 4 = -8. The third row of Right is not used.
  multiply(left.m, right.m, left.m);
  EXPECT_EQ(left.m->Matrix[0][0], 1.5f);
  EXPECT_EQ(left.m->Matrix[1][0], -8.0f);

  // The sevens mark elements that were not written.
  matrix_holder result(3, 1, {7.0f, 7.0f, 7.0f});
  multiply(left.m, right.m, result.m);
  EXPECT_EQ(result.m->Matrix[0][0], 0.75f);
  EXPECT_EQ(result.m->Matrix[1][0], -32.0f);
  EXPECT_EQ(result.m->Matrix[2][0], 7.0f) << "rows beyond Left's are left alone";

  matrix_holder other(2, 1, {2.0f, 0.25f});
  multiply(other.m, left.m, left.m);  // Result aliasing Right
  EXPECT_EQ(left.m->Matrix[0][0], 3.0f);
  EXPECT_EQ(left.m->Matrix[1][0], -2.0f);
}

}  // namespace
}  // namespace synova
