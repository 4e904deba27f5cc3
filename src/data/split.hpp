// Rows parted into training, validation and test rows: put in an order by a seed with the
// program's portable random numbers, and, for a class target, parted class by class so that
// each part keeps the classes' proportions. Exact integer arithmetic throughout.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "data/data_table.hpp"

namespace synova {

// Three fractions as exact decimals: part k is numerators[k] / denominator.
struct split_fractions {
  std::array<std::uint64_t, 3> numerators{};
  std::uint64_t denominator = 1;
};

// "TRAIN,VAL,TEST": three decimal fractions of at most six decimals ("0.8,0.1,0.1", "1,0,0",
// ".5,.25,.25") that add up to exactly 1. Nothing for any other text.
std::optional<split_fractions> parse_split(std::string_view text);

// The rows each part gets of a group of `rows`: each part's share rounded down, then the rows
// left over one each to the parts whose shares lost the most, the earlier part first on a tie.
std::array<std::size_t, 3> part_sizes(std::size_t rows, const split_fractions& fractions);

// The rows of the table in their order by the seed: a Fisher-Yates shuffle from the last row
// down, each place drawn from 30 bits (two draws) of the generator seeded with `seed`, with
// draws past the last whole multiple of the range drawn again.
std::vector<std::size_t> shuffled_rows(std::size_t rows, int seed);

// The rows of each part (training, validation, test), each in the shuffled order. With a
// class target (the first one), each class's rows in that order are parted by part_sizes of
// the class; else all the rows are. At most 2^30 rows.
std::array<std::vector<std::size_t>, 3> split_rows(const data_table& table, const split_fractions& fractions, int seed);

}  // namespace synova
