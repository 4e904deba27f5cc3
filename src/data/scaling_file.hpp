// The scaling file, PREFIX.scaling: a small text file kept beside the network, versioned on
// its first line, one line per input column and per target, names in double quotes:
//
//   synova scaling 1
//   input "sepal_length" minmax 4.3 7.9
//   input "petal_width" zscore 0.1 2.5 1.1986667 0.7606126
//   target "species" classes 3 "setosa" "versicolor" "virginica"
//   target "price" numbers 5 50 0.1 0.9
//
// An input line has the method, the training range (min max) and, for zscore, mean and
// standard deviation; a numeric target its range and the outputs it maps onto (low high).
// A quote in a name is doubled, and a name may hold any bytes. Numbers read back exactly.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "data/scaling.hpp"

namespace synova {

// The file's version this program writes and reads.
constexpr int scaling_version = 1;

// The whole file's text.
std::string scaling_text(const scaling& s);

// The scaling a file's text describes. Throws data_error "NAME: line L: ..." for anything
// else: another first line or version, an unknown word, a number missing or malformed, a
// scaling that does not hold (min above max, no input, a class target without classes or
// with classes out of byte order).
scaling parse_scaling(std::string_view text, const std::string& name);

// The most bytes a scaling file is read to: far beyond the names of any table, short of what a
// device with no end (/dev/zero) would make the program hold.
constexpr std::size_t longest_scaling_file = std::size_t{256} << 20;

// The file at path, read and parsed; throws data_error when it cannot be read or is longer
// than `longest` bytes.
scaling read_scaling_file(const std::string& path, std::size_t longest = longest_scaling_file);

}  // namespace synova
