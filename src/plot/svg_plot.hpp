// Drawing training curves as one self-contained SVG picture: a measure of each pass against the
// pass number, with a legend, labelled axes and an optional dashed tolerance line. The same
// curves and options always give the same bytes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "plot/log_reader.hpp"

namespace synova {

// A curve is a log's section: its training line and, where the log has held-out columns, a
// dashed line of the same colour for them with a dot on the pass of the lowest held-out mse.
struct plot_curve {
  std::string label;           // the legend's text: any bytes, shown as valid XML text
  const log_section* section;  // the points, drawn in order of pass
};

struct plot_settings {
  bool linear = false;                           // a linear pass axis from 0; else logarithmic from pass 1
  std::optional<float> tolerance;                // a dashed line at this error, >= 0
  log_measure measure = log_measure::max_error;  // every section drawn must have it
};

// The distinct colours of the curves, in order; a curve beyond them takes them again with a
// dash pattern of its own.
extern const char* const plot_palette[9];

std::string plot_svg(const std::vector<plot_curve>& curves, const plot_settings& settings);

}  // namespace synova
