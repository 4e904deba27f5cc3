// The traced steps as JSON: an array with one object per step. Vectors by layer are arrays
// indexed by the layer (the input layer's net inputs, slopes and deltas empty); weights are
// one array of rows per matrix, in the network file's order; figures not computed in a step
// without update are null.
#include <cstddef>

#include "trace/trace_writers.hpp"

namespace synova::trace_writing {

namespace {

template <typename T>
void vector_of(std::string& out, const std::vector<T>& values) {
  out += "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i != 0) out += ", ";
    out += significant9(static_cast<double>(values[i]));
  }
  out += "]";
}

template <typename T>
void by_layer(std::string& out, const std::vector<std::vector<T>>& layers) {
  out += "[";
  for (std::size_t l = 0; l < layers.size(); ++l) {
    if (l != 0) out += ", ";
    vector_of(out, layers[l]);
  }
  out += "]";
}

// widths: every layer's width; matrix i has widths[i+1] rows of widths[i] values.
template <typename T>
void matrices(std::string& out, const std::vector<std::vector<T>>& all, const std::vector<std::size_t>& widths) {
  out += "[";
  for (std::size_t i = 0; i < all.size(); ++i) {
    out += i == 0 ? "\n    [" : ",\n    [";
    const std::size_t columns = widths[i];
    for (std::size_t r = 0; r * columns < all[i].size(); ++r) {
      if (r != 0) out += ", ";
      vector_of(out, std::vector<T>(all[i].begin() + static_cast<std::ptrdiff_t>(r * columns),
                                    all[i].begin() + static_cast<std::ptrdiff_t>((r + 1) * columns)));
    }
    out += "]";
  }
  out += "]";
}

}  // namespace

std::string json(const step_trace& step, bool first) {
  std::vector<std::size_t> widths;
  for (const std::vector<float>& layer : step.outputs) widths.push_back(layer.size());
  std::string out = first ? "[\n  {" : ",\n  {";
  out += "\"pass\": " + std::to_string(step.pass) + ", \"pair\": " + std::to_string(step.pair);
  out += ",\n   \"targets\": ";
  vector_of(out, step.targets);
  out += ",\n   \"net_inputs\": ";
  by_layer(out, step.net_inputs);
  out += ",\n   \"outputs\": ";
  by_layer(out, step.outputs);
  out += ",\n   \"errors\": ";
  vector_of(out, step.errors);
  out += std::string(",\n   \"updated\": ") + (step.updated ? "true" : "false");
  out += ",\n   \"slopes\": ";
  if (step.updated)
    by_layer(out, step.slopes);
  else
    out += "null";
  out += ",\n   \"deltas\": ";
  if (step.updated)
    by_layer(out, step.deltas);
  else
    out += "null";
  out += ",\n   \"weights_before\": ";
  matrices(out, step.weights_before, widths);
  out += ",\n   \"changes\": ";
  if (step.updated)
    matrices(out, step.changes, widths);
  else
    out += "null";
  out += ",\n   \"weights\": ";
  matrices(out, step.weights, widths);
  out += "}";
  return out;
}

std::string json_end(bool any) { return any ? "\n]\n" : "[]\n"; }

}  // namespace synova::trace_writing
