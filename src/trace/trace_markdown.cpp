// The traced steps as Markdown a teacher can paste: a heading per step, then one table per
// stage (forward pass, errors, deltas, weights), each table's formula in the line above it.
#include <cstddef>

#include "trace/trace_writers.hpp"

namespace synova::trace_writing {

namespace {

using row = std::vector<std::string>;

// Every row needs as many cells as the header, since the rule line is built from the header alone.
// The blank line at the end closes the table, so the text appended next starts a paragraph instead
// of another row.
void table(std::string& out, const row& header, const std::vector<row>& rows) {
  const auto line = [&](const row& cells) {
    out += "|";
    for (const std::string& c : cells) out += " " + c + " |";
    out += "\n";
  };
  line(header);
  out += "|";
  // The first two columns hold labels and align left, the rest hold figures and align right: a
  // header of five cells gives two left and three right.
  for (std::size_t c = 0; c < header.size(); ++c) out += c < 2 ? " :-- |" : " --: |";
  out += "\n";
  for (const row& r : rows) line(r);
  out += "\n";
}

std::string figure(double value) { return significant9(value); }
std::string figure(float value) { return significant9(static_cast<double>(value)); }

// With 3 layers, node 0 of layers 0 and 1 becomes "0 (bias)", while node 0 of layer 2, the output
// layer, stays "0".
std::string node_name(std::size_t l, std::size_t node, std::size_t layers) {
  return std::to_string(node) + (is_bias(l, node, layers) ? " (bias)" : "");
}

std::string layer_name(std::size_t l, std::size_t layers) {
  return std::to_string(l) + " (" + layer_kind(l, layers) + ")";
}

}  // namespace

std::string markdown(const step_trace& step, const trace_setting& setting) {
  std::string out;
  const std::size_t layers = step.outputs.size();
  out += "## Pass " + std::to_string(step.pass) + ", pair " + std::to_string(step.pair) + "\n\n";

  out +=
      "Forward pass: net = sum over k of w[j][k] x output[k] of the layer before; "
      "output = 1 / (1 + e^-net), but 1 at a bias node.\n\n";
  std::vector<row> rows;
  // Layer 0 has no layer before it to sum over, so its net input cell is left empty and
  // net_inputs[0] is not read.
  for (std::size_t l = 0; l < layers; ++l)
    for (std::size_t j = 0; j < step.outputs[l].size(); ++j)
      rows.push_back({layer_name(l, layers), node_name(l, j, layers), l == 0 ? "" : figure(step.net_inputs[l][j]),
                      figure(step.outputs[l][j])});
  table(out, {"layer", "node", "net input", "output"}, rows);

  out += "Errors: error = target - output; tolerance " + figure(setting.tolerance) + ".\n\n";
  rows.clear();
  for (std::size_t j = 0; j < step.errors.size(); ++j)
    rows.push_back({std::to_string(j), beyond(step.errors[j], setting.tolerance) ? "beyond" : "within",
                    figure(step.targets[j]), figure(step.outputs.back()[j]), figure(step.errors[j])});
  table(out, {"output node", "tolerance", "target", "output", "error"}, rows);
  // The verdict is the one stored in the step; it is not worked out again from the rows above.
  out += step.updated ? "Updated: some error is beyond the tolerance.\n\n"
                      : "Not updated: every error is within the tolerance; the weights stay as they are.\n\n";

  if (step.updated) {
    out +=
        "Deltas: slope = y (1 - y) with y = 1 / (1 + e^-net), but 0 at a bias node; "
        "output layer: delta = slope x error; "
        "hidden layer: delta = slope x sum over k of w[k][j] x delta[k] of the layer after.\n\n";
    rows.clear();
    // Rows run from the output layer back, the order in which deltas depend on each other: with 3
    // layers, l is 2, then 1. Stopping at 1 leaves out the input layer and keeps the unsigned l
    // from wrapping below 0.
    for (std::size_t l = layers - 1; l >= 1; --l)
      for (std::size_t j = 0; j < step.deltas[l].size(); ++j)
        rows.push_back(
            {layer_name(l, layers), node_name(l, j, layers), figure(step.slopes[l][j]), figure(step.deltas[l][j])});
    table(out, {"layer", "node", "slope", "delta"}, rows);
    out += "Weights: change = (delta[j] x rate) x output[k] with rate " + figure(setting.rate) +
           "; new = weight + change, rounded to float once. Row j of W[i] feeds node j of layer i+1; "
           "column k comes from node k of layer i.\n\n";
  } else {
    out += "Weights, unchanged. Row j of W[i] feeds node j of layer i+1; column k comes from node k of layer i.\n\n";
  }
  rows.clear();
  for (std::size_t i = 0; i + 1 < layers; ++i) {
    // Each matrix is stored flat, row after row, with one column per node of layer i, its bias
    // included. With 3 columns, w = 7 is row 7 / 3 = 2, column 7 % 3 = 1, shown as w[2][1].
    const std::size_t columns = step.outputs[i].size();
    for (std::size_t w = 0; w < step.weights[i].size(); ++w) {
      row r = {"W[" + std::to_string(i) + "]",
               "w[" + std::to_string(w / columns) + "][" + std::to_string(w % columns) + "]",
               figure(step.weights_before[i][w])};
      // These two cells match the "change" and "new" headers chosen below by the same flag; both
      // tests must change together.
      if (step.updated) {
        r.push_back(figure(step.changes[i][w]));
        r.push_back(figure(step.weights[i][w]));
      }
      rows.push_back(r);
    }
  }
  if (step.updated)
    table(out, {"matrix", "weight", "old", "change", "new"}, rows);
  else
    table(out, {"matrix", "weight", "value"}, rows);
  return out;
}

}  // namespace synova::trace_writing
