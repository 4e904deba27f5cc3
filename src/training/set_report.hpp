// A network measured on a labelled set, as `synova test` reports it: the measures of the pairs,
// and where the targets name classes, the classes told right, the confusion matrix and each
// class's precision and recall; and the pairs with the largest errors.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "engine/network.hpp"
#include "engine/trainer.hpp"
#include "training/pass_measures.hpp"

namespace synova {

// The targets name classes when every one is 0 or 1 and, for a network of several outputs, each
// pair's targets hold exactly one 1. The target class is then the index of that 1 (one output:
// the target itself), the output class the index of the largest output, the first on ties (one
// output: 1 when the output is at least 0.5).
bool targets_name_classes(const float* pairs, int count, std::size_t inputs, std::size_t outputs);

struct class_figures {
  int classes = 0;                           // the outputs, or 2 for one output
  long right = 0;                            // pairs whose output class is their target class
  std::vector<std::vector<long>> confusion;  // [target class][output class]
  // The share of the pairs put in a class that are in it, and of the pairs in a class that are
  // put in it; none when no pair was put in it, or none is in it.
  std::optional<double> precision(int c) const;
  std::optional<double> recall(int c) const;
  double accuracy() const;
};

struct worst_pair {
  int index;    // from 0
  float error;  // its largest |target - output|
};

struct set_report {
  pass_measures measures;                // within only with a tolerance
  std::optional<class_figures> classes;  // when the targets name classes
  std::vector<worst_pair> worst;         // largest error first, ties by pair
};

// Measures `count` pairs through t (n's trainer), within at `tolerance` (< 0: not counted),
// and keeps the `worst` pairs of the largest errors. Whether the targets name classes is
// `classes` where the caller knows it (from a scaling file, say; the targets must then be coded
// as the rule above reads them), or else found by targets_name_classes. The caller checks the
// floating-point flags.
set_report report_on_set(trainer& t, const network& n, const float* pairs, int count, float tolerance,
                         std::size_t worst, std::optional<bool> classes = std::nullopt);

}  // namespace synova
