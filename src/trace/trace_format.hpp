// The traced steps as text: for a person (layer by layer, one line per node, each formula
// named once), as Markdown tables, and as JSON (an array of one object per step). Every figure
// is written with 9 significant digits, enough for each float to read back as itself.
#pragma once

#include <string>
#include <vector>

#include "trace/step_trace.hpp"

namespace synova {

// What the steps were taken with, for the text's headings.
struct trace_setting {
  float rate = 0.0f;
  float tolerance = 0.0f;
};

enum class trace_format { text, markdown, json };

// A figure with 9 significant digits, as "%.9g" gives it in the C locale: "0.5", "-1.25e-05".
std::string significant9(double value);

std::string format_trace(const std::vector<step_trace>& steps, const trace_setting& setting, trace_format format);

}  // namespace synova
