// Reading a training set file whole, with the number reader every text file shares.
#include "training/pair_file.hpp"

#include <cerrno>
#include <cstdint>
#include <limits>
#include <system_error>

#include "files/entry_location.hpp"
#include "files/input_file.hpp"
#include "files/number_stream.hpp"
#include "training/joined_reals.hpp"

namespace synova {

namespace {

std::string plural(std::int64_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// "2 inputs and 1 target": what a pair holds.
std::string pair_shape(int inputs, int targets) {
  return plural(inputs, "input") + " and " + plural(targets, "target");
}

}  // namespace

std::variant<pair_block, std::string> read_pair_file(const std::string& path, int inputs, int targets,
                                                     std::optional<int> wanted, const char* kind, bool with_offsets) {
  const std::string set = std::string("the ") + kind + " set";
  const input_file file(path);
  if (!file.is_open()) return path + ": cannot open " + set + ": " + open_failure(path);
  const auto width = static_cast<std::size_t>(inputs) + static_cast<std::size_t>(targets);
  pair_block block;
  std::size_t limit = std::numeric_limits<std::size_t>::max();
  if (wanted) limit = static_cast<std::size_t>(*wanted) * width;
  number_stream numbers(file.fd());
  if (with_offsets) {
    // Each pair's offset is taken as its first number is read, for the lines that name pairs.
    float value = 0.0f;
    while (block.values.size() < limit) {
      if (block.values.size() % width == 0) block.offsets.push_back(numbers.position());
      if (!numbers.read_real(value)) break;
      block.values.push_back(value);
    }
  } else {
    block.values = read_joined_reals(numbers, limit);
  }
  if (numbers.failed()) return path + ": cannot read " + set + ": " + std::generic_category().message(numbers.error());

  const std::size_t found = block.values.size();
  const bool short_of_wanted = found < limit && wanted;
  // Without a count the numbers must end with the file; with one, only before the count is met.
  if (found < limit) {
    if (const auto entry = entry_after_numbers(numbers, &path)) return path + ": " + *entry;
  }
  if (short_of_wanted)
    return path + ": " + plural(static_cast<std::int64_t>(found / width), "whole pair") + " of " +
           pair_shape(inputs, targets) + " (" + plural(static_cast<std::int64_t>(found), "number") +
           "), fewer than the " + std::to_string(*wanted) + " asked for";
  if (found % width != 0)
    return path + ": " + plural(static_cast<std::int64_t>(found), "number") + ", not a whole number of pairs of " +
           pair_shape(inputs, targets);
  if (found == 0) return path + ": no " + kind + " pairs";
  if (found / width > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return path + ": more pairs than the program can train on";
  block.count = static_cast<int>(found / width);
  if (with_offsets) block.offsets.resize(static_cast<std::size_t>(block.count));
  return block;
}

}  // namespace synova
