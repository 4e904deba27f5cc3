// The split: its fractions read exactly, the rounding of each part's rows, the order a seed
// gives (worked by hand from the generator's known first draws), and classes kept in
// proportion in every part.
#include "data/split.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

namespace synova::test {
namespace {

TEST(Split, FractionsAreExactDecimalsAddingUpToOne) {
  static const struct {
    const char* text;
    bool valid;
    std::array<std::uint64_t, 3> millionths;
  } cases[] = {
      {"1,0,0", true, {1000000, 0, 0}},
      {"0.8,0.1,0.1", true, {800000, 100000, 100000}},  // no rounding of 0.1 on the way
      {".5,.25,.25", true, {500000, 250000, 250000}},
      {"0.333333,0.333333,0.333334", true, {333333, 333333, 333334}},
      {"1.0,0,0.000000", true, {1000000, 0, 0}},
      {"0.7,0.2,0.2", false, {}},         // adds up to more than 1
      {"0.3333333,0.3333333,0.3333334", false, {}},  // seven decimals
      {"0.8,0.2", false, {}},             // two parts
      {"0.8,0.1,0.1,0", false, {}},       // four
      {"-0.2,0.6,0.6", false, {}},        // a sign
      {"1e0,0,0", false, {}},             // an exponent
      {"2,-1,0", false, {}},
      {"0.5,,0.5", false, {}},            // an empty part
      {". ,0.5,0.5", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_split(c.text);
    ASSERT_EQ(parsed.has_value(), c.valid);
    if (c.valid) {
      EXPECT_EQ(parsed->numerators, c.millionths);
      EXPECT_EQ(parsed->denominator, 1000000u);
    }
  }
}

TEST(Split, EachPartsRowsAreItsShareWithTheLargestRemaindersRoundedUp) {
  static const struct {
    const char* fractions;
    std::size_t rows;
    std::array<std::size_t, 3> sizes;
  } cases[] = {
      {"0.7,0.2,0.1", 10, {7, 2, 1}},
      {"0.6,0.2,0.2", 5, {3, 1, 1}},
      {"0.6,0.2,0.2", 3, {2, 1, 0}},   // 1.8, 0.6, 0.6: the train's .8, then the tie to the earlier part
      {"0.6,0.2,0.2", 2, {1, 1, 0}},   // 1.2, 0.4, 0.4
      {"0.7,0.15,0.15", 1, {1, 0, 0}},
      {"0.5,0.5,0", 3, {2, 1, 0}},     // a tie of .5 and .5: the earlier part
      {"0,0.5,0.5", 3, {0, 2, 1}},     // no part of share 0 gets a row
      {"1,0,0", 150, {150, 0, 0}},
      {"0.8,0.1,0.1", 150, {120, 15, 15}},
      {"0.333333,0.333333,0.333334", 1000000, {333333, 333333, 333334}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fractions) + " of " + std::to_string(c.rows));
    EXPECT_EQ(part_sizes(c.rows, *parse_split(c.fractions)), c.sizes);
  }
}

TEST(Split, TheSeedsOrderComesFromThePortableGenerator) {
  // Seeded with 1 the generator gives 16838, 5758, 10113, 17515, 31051, 5627, ... For 4 rows:
  // place 3 from (16838 << 15 | 5758) = 551753342, % 4 = 2: rows 0 1 3 2;
  // place 2 from (10113 << 15 | 17515) = 331400299, % 3 = 1: rows 0 3 1 2;
  // place 1 from (31051 << 15 | 5627) = 1017484795, % 2 = 1: rows 0 3 1 2.
  EXPECT_EQ(shuffled_rows(4, 1), (std::vector<std::size_t>{0, 3, 1, 2}));
  EXPECT_EQ(shuffled_rows(1, 1), (std::vector<std::size_t>{0}));
  EXPECT_EQ(shuffled_rows(0, 1), (std::vector<std::size_t>{}));
  const std::vector<std::size_t> a = shuffled_rows(1000, 7);
  std::vector<std::size_t> sorted = a;
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::size_t> all(1000);
  std::iota(all.begin(), all.end(), 0u);
  EXPECT_EQ(sorted, all);
  EXPECT_EQ(shuffled_rows(1000, 7), a);
  EXPECT_NE(shuffled_rows(1000, 8), a);
  EXPECT_NE(shuffled_rows(1000, -7), a);
}

data_table classes_table(const std::vector<std::uint32_t>& class_of_row, std::size_t classes) {
  data_table t;
  t.rows = class_of_row.size();
  target_values kind;
  kind.name = "kind";
  kind.classes = true;
  for (std::size_t k = 0; k < classes; ++k) kind.class_names.push_back(std::string(1, static_cast<char>('a' + k)));
  kind.class_of_row = class_of_row;
  kind.class_sizes.assign(classes, 0);
  for (const std::uint32_t c : class_of_row) ++kind.class_sizes[c];
  t.targets = {kind};
  return t;
}

TEST(Split, AClassTargetIsPartedClassByClassInTheShuffledOrder) {
  // 50 rows of a, 30 of b, 20 of c, in runs; 0.6, 0.2, 0.2 of each class.
  std::vector<std::uint32_t> class_of_row;
  for (const auto& [c, n] : {std::pair{0u, 50}, std::pair{1u, 30}, std::pair{2u, 20}})
    class_of_row.insert(class_of_row.end(), static_cast<std::size_t>(n), c);
  const data_table t = classes_table(class_of_row, 3);
  const auto parts = split_rows(t, *parse_split("0.6,0.2,0.2"), 1);
  const std::array<std::array<std::size_t, 3>, 3> expected = {{{30, 18, 12}, {10, 6, 4}, {10, 6, 4}}};
  const std::vector<std::size_t> order = shuffled_rows(100, 1);
  for (std::size_t p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    std::array<std::size_t, 3> per_class{};
    for (const std::size_t row : parts[p]) ++per_class[class_of_row[row]];
    EXPECT_EQ(per_class, expected[p]);
    // In the shuffled order: the part is a subsequence of it.
    std::vector<std::size_t> in_order;
    for (const std::size_t row : order)
      if (std::find(parts[p].begin(), parts[p].end(), row) != parts[p].end()) in_order.push_back(row);
    EXPECT_EQ(parts[p], in_order);
  }
  // Each class's first rows in the shuffled order go to training.
  std::size_t first_a = 0;
  while (class_of_row[order[first_a]] != 0) ++first_a;
  EXPECT_EQ(std::count(parts[0].begin(), parts[0].end(), order[first_a]), 1);
}

TEST(Split, NumericTargetsArePartedInTheShuffledOrder) {
  data_table t;
  t.rows = 10;
  target_values v;
  v.name = "v";
  v.numbers.assign(10, 1.0f);
  t.targets = {v};
  const auto parts = split_rows(t, *parse_split("0.5,0.3,0.2"), 3);
  const std::vector<std::size_t> order = shuffled_rows(10, 3);
  EXPECT_EQ(parts[0], std::vector<std::size_t>(order.begin(), order.begin() + 5));
  EXPECT_EQ(parts[1], std::vector<std::size_t>(order.begin() + 5, order.begin() + 8));
  EXPECT_EQ(parts[2], std::vector<std::size_t>(order.begin() + 8, order.end()));
}

}  // namespace
}  // namespace synova::test
