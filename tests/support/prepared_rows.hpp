// Ten rows of a CSV file prepared, a network trained on them, and the plain engine's outputs on
// the values prepare wrote: what the commands that take the user's units are checked against.
#pragma once

#include <string>
#include <vector>

#include "support/e2e.hpp"
#include "support/temp_dir.hpp"

namespace synova::test {

// id, x, y and a class kind (a for the even ids, b for the odd).
extern const std::string ten_rows;
// The order prepare's seed 1 puts the rows in, with --split 0.6,0.2,0.2 and the class target
// kind: the training, validation and test rows one after another, by id.
extern const int class_order[10];
// The same with a numeric target.
extern const int numeric_order[10];

// The numbers at the start of a line, as the program reads them.
std::vector<float> numbers_of(const std::string& line);
// A text's lines, without their ends.
std::vector<std::string> lines_of(const std::string& text);

// Prepares ten.csv (which it writes) in dir as p, split 0.6,0.2,0.2, with `options`, and trains
// the network p.wts of `layers` on p.set.
void prepare_and_train(const temp_dir& dir, const program_args& options, const char* layers);

// The plain engine's outputs for the scaled inputs of every pair of p.set, p.val.set and
// p.test.set, in that order; and the pairs themselves.
struct plain_run {
  std::vector<std::vector<float>> pairs;
  std::vector<std::vector<float>> outputs;
};
plain_run plain_outputs(const temp_dir& dir);

}  // namespace synova::test
