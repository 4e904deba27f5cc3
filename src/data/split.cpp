// The split: decimal fractions read exactly, largest remainders in integers, one shuffle.
#include "data/split.hpp"

#include <utility>

#include "files/portable_random.hpp"

namespace synova {

namespace {

// Parts a table's rows into three sets by exact fractions and a seed. parse_split turns the text
// into numerators in millionths, part_sizes turns those into row counts for a group, and
// shuffled_rows gives one order for the whole table. split_rows joins the last two: it walks that
// order and deals each row to a part according to how many rows of its group came before. The
// counts work out only when the numerators add up to the denominator, which parse_split makes sure
// of.
constexpr int most_decimals = 6;
constexpr std::uint64_t six_decimals = 1000000;

// A fraction in millionths; nothing when it is no decimal of at most six decimals in [0, 1].
std::optional<std::uint64_t> millionths(std::string_view text) {
  std::uint64_t whole = 0;
  std::size_t at = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    whole = whole * 10 + static_cast<std::uint64_t>(text[at] - '0');
    if (whole > 1) return std::nullopt;
  }
  const bool has_whole = at > 0;
  std::uint64_t fraction = 0;
  int decimals = 0;
  if (at < text.size() && text[at] == '.') {
    for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
      if (++decimals > most_decimals) return std::nullopt;
      fraction = fraction * 10 + static_cast<std::uint64_t>(text[at] - '0');
    }
  }
  if (at != text.size() || (!has_whole && decimals == 0)) return std::nullopt;
  // Pads to six decimals: .25 gives a fraction of 25 with two decimals, which becomes 250000.
  for (int d = decimals; d < most_decimals; ++d) fraction *= 10;
  const std::uint64_t value = whole * six_decimals + fraction;
  if (value > six_decimals) return std::nullopt;
  return value;
}

}  // namespace

std::optional<split_fractions> parse_split(std::string_view text) {
  split_fractions fractions;
  fractions.denominator = six_decimals;
  std::uint64_t sum = 0;
  for (std::size_t k = 0; k < 3; ++k) {
    const std::size_t comma = text.find(',');
    // The first two parts need a comma after them and the third must have none, so two or four
    // parts are refused.
    if ((k < 2) == (comma == std::string_view::npos)) return std::nullopt;
    const auto part = millionths(text.substr(0, comma));
    if (!part) return std::nullopt;
    fractions.numerators[k] = *part;
    sum += *part;
    text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
  }
  if (sum != six_decimals) return std::nullopt;
  return fractions;
}

std::array<std::size_t, 3> part_sizes(std::size_t rows, const split_fractions& fractions) {
  std::array<std::size_t, 3> sizes{};
  std::array<std::uint64_t, 3> remainders{};
  std::size_t given = 0;
  for (std::size_t k = 0; k < 3; ++k) {
    __extension__ typedef unsigned __int128 u128;
    const u128 share = static_cast<u128>(rows) * fractions.numerators[k];
    sizes[k] = static_cast<std::size_t>(share / fractions.denominator);
    remainders[k] = static_cast<std::uint64_t>(share % fractions.denominator);
    given += sizes[k];
  }
  // With 7 rows at 0.8, 0.1 and 0.1, the shares 5.6, 0.7 and 0.7 give 5, 0 and 0; the two rows
  // left go to the second and third parts, making 5, 1 and 1.
  for (; given < rows; ++given) {
    std::size_t most = 0;
    for (std::size_t k = 1; k < 3; ++k)
      if (remainders[k] > remainders[most]) most = k;
    ++sizes[most];
    remainders[most] = 0;
  }
  return sizes;
}

std::vector<std::size_t> shuffled_rows(std::size_t rows, int seed) {
  std::vector<std::size_t> order(rows);
  for (std::size_t r = 0; r < rows; ++r) order[r] = r;
  portable_random random;
  random.seed(seed);
  constexpr std::uint64_t span = std::uint64_t{1} << 30;
  for (std::size_t i = rows; i > 1; --i) {
    const std::uint64_t range = i;
    // Values from limit up would favour small remainders. For a range of 3, limit is 1073741823,
    // so a single value is drawn again. A range above span would make limit 0 and the loop
    // endless.
    const std::uint64_t limit = span - span % range;
    std::uint64_t value = 0;
    do {
      // A statement of its own makes the first draw the high bits; within one expression the order
      // of the two calls would be open.
      const auto high = static_cast<std::uint64_t>(random.draw());
      value = high << 15 | static_cast<std::uint64_t>(random.draw());
    } while (value >= limit);
    std::swap(order[i - 1], order[value % range]);
  }
  return order;
}

std::array<std::vector<std::size_t>, 3> split_rows(const data_table& table, const split_fractions& fractions,
                                                   int seed) {
  const std::vector<std::size_t> order = shuffled_rows(table.rows, seed);
  const target_values* classes = nullptr;
  for (const target_values& t : table.targets)
    if (t.classes && classes == nullptr) classes = &t;
  // Each group's sizes, and the rows of it taken so far.
  const std::size_t groups = classes != nullptr ? classes->class_names.size() : 1;
  std::vector<std::array<std::size_t, 3>> sizes(groups);
  for (std::size_t g = 0; g < groups; ++g)
    sizes[g] = part_sizes(classes != nullptr ? classes->class_sizes[g] : table.rows, fractions);
  std::vector<std::size_t> taken(groups, 0);
  std::array<std::vector<std::size_t>, 3> parts;
  for (const std::size_t row : order) {
    const std::size_t g = classes != nullptr ? classes->class_of_row[row] : 0;
    const std::size_t n = taken[g]++;
    // With sizes 5, 1 and 1, n from 0 to 4 is training, 5 validation and 6 test.
    const std::size_t part = n < sizes[g][0] ? 0 : n < sizes[g][0] + sizes[g][1] ? 1 : 2;
    parts[part].push_back(row);
  }
  return parts;
}

}  // namespace synova
