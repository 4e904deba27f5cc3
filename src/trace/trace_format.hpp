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

// One step as `format` writes it, `first` when it opens the output, so that the steps can be
// written as they are taken; format_end closes what they opened (JSON's array), after `any`
// steps or none.
std::string format_step(const step_trace& step, bool first, const trace_setting& setting, trace_format format);
std::string format_end(trace_format format, bool any);

// Every step and the end: what format_step and format_end give one after the other.
std::string format_trace(const std::vector<step_trace>& steps, const trace_setting& setting, trace_format format);

}  // namespace synova
