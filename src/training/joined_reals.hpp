// Reading an unknown count of numbers into one block of exactly their size: they are read into
// pieces of pages of their own, then joined once, each piece given back as soon as it is copied.
#pragma once

#include <cstddef>
#include <vector>

#include "files/number_stream.hpp"

namespace synova {

// Reads reals from `numbers` until `limit` of them are read or a read gives none (the end of
// the numbers, an entry that is no number or a read error: the stream tells which). At no time
// is more memory held than the numbers read so far, their block's own rounding up and one
// piece of a megabyte: a vector grown by doubling would need up to twice the numbers while it
// moves them. Throws std::bad_alloc when the memory cannot be had.
std::vector<float> read_joined_reals(number_stream& numbers, std::size_t limit);

}  // namespace synova
