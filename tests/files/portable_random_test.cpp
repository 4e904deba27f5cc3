// The weights' generator gives the same sequence for a seed on every machine.
#include "files/portable_random.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace synova::test {
namespace {

// Pins the generator to literal values, so arithmetic that differs on some machine fails a
// comparison. Each call seeds a fresh generator before drawing, so no state carries over between
// calls.
std::vector<int> draws(int seed, int count) {
  portable_random generator;
  generator.seed(seed);
  std::vector<int> values;
  for (int k = 0; k < count; ++k) values.push_back(generator.draw());
  return values;
}

TEST(PortableRandom, SeedOneGivesTheKnownSequence) {
  // First value by hand: 1 * 1103515245 + 12345 = 1103527590; divided by 65536 that is 16838,
  // already below 32768.
  EXPECT_EQ(draws(1, 10), (std::vector<int>{16838, 5758, 10113, 17515, 31051, 5627, 23010, 7419, 16212, 4086}));
}

TEST(PortableRandom, SeedingAgainStartsTheSequenceOver) {
  portable_random generator;
  generator.seed(1);
  // Two draws move the state on; without the second seeding the next value would be 10113.
  generator.draw();
  generator.draw();
  generator.seed(1);
  EXPECT_EQ(generator.draw(), 16838);
}

TEST(PortableRandom, NegativeSeedIsItsTwosComplementPattern) {
  // State 0xFFFFFFFF: 0xFFFFFFFF * 1103515245 + 12345 = 2^32 - 1103502900 = 3191464396
  // (mod 2^32); 3191464396 / 65536 = 48697; 48697 % 32768 = 15929.
  EXPECT_EQ(draws(-1, 1), std::vector<int>{15929});
  // State 0: 12345 / 65536 = 0.
  EXPECT_EQ(draws(0, 1), std::vector<int>{0});
}

TEST(PortableRandom, ValuesStayWithinFifteenBits) {
  for (int value : draws(-32768, 10000)) {
    ASSERT_GE(value, 0);
    ASSERT_LE(value, 32767);
  }
}

}  // namespace
}  // namespace synova::test
