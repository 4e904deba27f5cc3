// How a data set's columns become a network's inputs and targets, and its outputs the user's
// values again: fitted on the training rows alone, kept beside the network in its own file.
// Every parameter is a float, and the arithmetic on it is fixed here, so that the values
// prepared for training and those of new rows scaled later are the same bits on every machine.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/data_table.hpp"

namespace synova {

enum class scale_method {
  minmax,  // (x - min) / (max - min): the training rows into [0, 1]
  zscore,  // (x - mean) / sd, with the population's standard deviation
  none,    // x as it is
};

// "minmax", "zscore", "none".
const char* scale_method_name(scale_method method);

struct input_scaling {
  std::string name;
  scale_method method = scale_method::minmax;
  float min = 0.0f;  // the training rows' range, kept for every method
  float max = 0.0f;
  float mean = 0.0f;  // zscore only
  float sd = 0.0f;
};

struct target_scaling {
  std::string name;
  bool classes = false;
  std::vector<std::string> class_names;  // classes: one output each, coded 1 for the row's class, 0 else
  float min = 0.0f;                      // numbers: the training rows' range,
  float max = 0.0f;
  float low = 0.1f;  // mapped onto [low, high], where logistic outputs reach
  float high = 0.9f;
};

struct scaling {
  std::vector<input_scaling> inputs;
  std::vector<target_scaling> targets;

  // The network's output count: one per class of each class target, one per numeric target.
  std::size_t output_count() const;
};

// The outputs a numeric target's scaled values span.
constexpr float numeric_low = 0.1f;
constexpr float numeric_high = 0.9f;

// Fitted on the given rows of the table (the training part). A column constant over them
// scales to 0 (an input) or to the middle of [low, high] (a numeric target), never to a NaN.
scaling fit_scaling(const data_table& table, std::span<const std::size_t> rows, scale_method method);

// One input in the user's units to the network's.
float scale_input(const input_scaling& s, float x);

// A numeric target in the user's units to the network's, and a network's output back.
float scale_target(const target_scaling& s, float t);
float unscale_output(const target_scaling& s, float y);

// A class target's outputs for a row of class `index` (in class_names): 1 for it, 0 for the
// others. Returns the end of what it wrote.
float* code_class(const target_scaling& s, std::size_t index, float* out);

// The index of a class name in a class target's names, or none when it is not one of them.
std::optional<std::size_t> class_index(const target_scaling& s, std::string_view name);

// The network's targets of one row of the table, output_count() of them, into `out`.
void scaled_targets(const scaling& s, const data_table& table, std::size_t row, float* out);

}  // namespace synova
