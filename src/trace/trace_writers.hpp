// The three writers behind format_trace, and what they share: the names of layers and nodes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "trace/trace_format.hpp"

namespace synova::trace_writing {

// One step each; `first`: the step opens the output.
std::string text(const step_trace& step, bool first, const trace_setting& setting);
std::string markdown(const step_trace& step, const trace_setting& setting);
std::string json(const step_trace& step, bool first);
// What closes the JSON array, after `any` steps or none.
std::string json_end(bool any);

// "input", "hidden" or "output" for layer l of `layers`.
const char* layer_kind(std::size_t l, std::size_t layers);

// Node 0 of every layer but the output layer is a bias node.
inline bool is_bias(std::size_t l, std::size_t node, std::size_t layers) { return node == 0 && l + 1 < layers; }

// The error of an output node is within the tolerance when its magnitude is at most it.
bool beyond(float error, float tolerance);

}  // namespace synova::trace_writing
