// The figures' one number format, the choice of writer, and the text for a person: a block
// per step, the formula each column comes from stated once at the head of its section.
#include "trace/trace_format.hpp"

#include <charconv>
#include <cmath>

#include "trace/trace_writers.hpp"

namespace synova {

// The general format with a precision gives what "%.9g" would, but std::to_chars ignores the
// locale, so the decimal point is a point everywhere.
std::string significant9(double value) {
  // The longest finite text, such as "-1.23456789e-308", has 16 characters, so 64 leave ample
  // room; a failed conversion would give an empty string.
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 9);
  return std::string(buffer, ec == std::errc() ? end : buffer);
}

// Markdown gets no `first`: only JSON and the text separate a step from the one before it.
std::string format_step(const step_trace& step, bool first, const trace_setting& setting, trace_format format) {
  switch (format) {
    case trace_format::markdown:
      return trace_writing::markdown(step, setting);
    case trace_format::json:
      return trace_writing::json(step, first);
    case trace_format::text:
      break;
  }
  return trace_writing::text(step, first, setting);
}

// JSON's opening bracket comes with the first step, so json_end needs `any` to choose between
// closing that array and writing a whole empty one.
std::string format_end(trace_format format, bool any) {
  return format == trace_format::json ? trace_writing::json_end(any) : std::string();
}

std::string format_trace(const std::vector<step_trace>& steps, const trace_setting& setting, trace_format format) {
  std::string out;
  for (std::size_t s = 0; s < steps.size(); ++s) out += format_step(steps[s], s == 0, setting, format);
  return out + format_end(format, !steps.empty());
}

namespace trace_writing {

// The input test comes first, so a lone layer counts as input. With 3 layers, 0 is input, 1 hidden
// and 2 output.
const char* layer_kind(std::size_t l, std::size_t layers) {
  if (l == 0) return "input";
  return l + 1 == layers ? "output" : "hidden";
}

// The sign is dropped and the comparison is strict: with tolerance 0.5, an error of -0.5 is
// within.
bool beyond(float error, float tolerance) { return std::fabs(error) > tolerance; }

namespace {

// A figure right-aligned in a column wide enough for any of them ("-1.23456789e-05").
std::string cell(double value) {
  std::string text = significant9(value);
  // A 15-character figure such as "-1.23456789e-05" gets one blank, which keeps it apart from the
  // column before. The test also keeps the unsigned subtraction from wrapping on longer texts.
  if (text.size() < 16) text.insert(0, 16 - text.size(), ' ');
  return text;
}

std::string node_name(std::size_t l, std::size_t node, std::size_t layers) {
  std::string name = "node " + std::to_string(node);
  if (is_bias(l, node, layers)) name += " (bias)";
  // "node 0 (bias)" has 13 characters and gets one blank. Taking the larger size matters because
  // resize would otherwise cut a longer name short.
  name.resize(std::max<std::size_t>(name.size(), 14), ' ');
  return name;
}

std::string layer_heading(std::size_t l, std::size_t layers) {
  return "  layer " + std::to_string(l) + " (" + layer_kind(l, layers) + ")\n";
}

void forward_section(std::string& out, const step_trace& step) {
  const std::size_t layers = step.outputs.size();
  out +=
      "forward pass: net = sum over k of w[j][k] x output[k] of the layer before;\n"
      "  output = 1 / (1 + e^-net), but 1 at a bias node\n";
  // The headings' blanks are fixed text, so they have to change together with the widths in
  // node_name and cell.
  out += "                        net input          output\n";
  for (std::size_t l = 0; l < layers; ++l) {
    out += layer_heading(l, layers);
    for (std::size_t j = 0; j < step.outputs[l].size(); ++j) {
      out += "    " + node_name(l, j, layers);
      // The input layer's net_inputs vector is empty and must not be indexed; 16 blanks hold its
      // place so that the outputs stay in their column.
      out += l == 0 ? std::string(16, ' ') : cell(static_cast<double>(step.net_inputs[l][j]));
      out += cell(static_cast<double>(step.outputs[l][j])) + "\n";
    }
  }
}

void error_section(std::string& out, const step_trace& step, const trace_setting& setting) {
  const std::size_t layers = step.outputs.size();
  const std::vector<float>& outputs = step.outputs.back();
  out += "\nerrors: error = target - output, tolerance " + significant9(static_cast<double>(setting.tolerance)) + "\n";
  out += "                           target          output           error\n";
  for (std::size_t j = 0; j < step.errors.size(); ++j) {
    out += "    " + node_name(layers - 1, j, layers) + cell(static_cast<double>(step.targets[j])) +
           cell(static_cast<double>(outputs[j])) + cell(static_cast<double>(step.errors[j]));
    out += beyond(step.errors[j], setting.tolerance) ? "  beyond\n" : "  within\n";
  }
  // The verdict is the one recorded when the step was taken, not worked out again from the rows
  // above.
  out += step.updated ? "  updated: some error is beyond the tolerance\n"
                      : "  not updated: every error is within the tolerance\n";
}

// Needs an updated step: without an update, slopes and deltas have no layers to index.
void delta_section(std::string& out, const step_trace& step) {
  const std::size_t layers = step.outputs.size();
  out +=
      "\ndeltas: slope = y (1 - y) with y = 1 / (1 + e^-net), but 0 at a bias node;\n"
      "  output layer: delta = slope x error;\n"
      "  hidden layer: delta = slope x sum over k of w[k][j] x delta[k],\n"
      "    k over the nodes of the layer after\n";
  out += "                            slope           delta\n";
  // Runs from the output layer back, since a hidden layer's deltas are formed from those of the
  // layer after. Stopping at 1 skips the input layer, which has none, and keeps the unsigned index
  // from wrapping.
  for (std::size_t l = layers - 1; l >= 1; --l) {
    out += layer_heading(l, layers);
    for (std::size_t j = 0; j < step.deltas[l].size(); ++j)
      out += "    " + node_name(l, j, layers) + cell(static_cast<double>(step.slopes[l][j])) +
             cell(static_cast<double>(step.deltas[l][j])) + "\n";
  }
}

void weight_section(std::string& out, const step_trace& step, const trace_setting& setting) {
  const std::size_t layers = step.outputs.size();
  if (step.updated)
    out += "\nweights: change = (delta[j] x rate) x output[k], rate " +
           significant9(static_cast<double>(setting.rate)) + ";\n  new = weight + change, rounded to float once\n";
  else
    out += "\nweights (unchanged)\n";
  out += step.updated ? "                           weight          change             new\n"
                      : "                           weight\n";
  for (std::size_t i = 0; i + 1 < layers; ++i) {
    // A row of W[i] holds one weight per node of layer i, the bias node included, so that layer's
    // width splits the flat row-major vector into rows.
    const std::size_t columns = step.outputs[i].size();
    out += "  W[" + std::to_string(i) + "], layer " + std::to_string(i) + " to layer " + std::to_string(i + 1) +
           ": w[j][k] from node k to node j\n";
    for (std::size_t w = 0; w < step.weights[i].size(); ++w) {
      // With 3 columns, the value at index 5 is w[1][2]: 5 / 3 is 1 and 5 % 3 is 2.
      std::string name = "w[" + std::to_string(w / columns) + "][" + std::to_string(w % columns) + "]";
      name.resize(std::max<std::size_t>(name.size(), 14), ' ');
      out += "    " + name + cell(static_cast<double>(step.weights_before[i][w]));
      // The new weight is the one read from the network after the step, not a sum made here, so it
      // shows the engine's own rounding. Without an update, changes is empty and only the first
      // column is written.
      if (step.updated) out += cell(step.changes[i][w]) + cell(static_cast<double>(step.weights[i][w]));
      out += "\n";
    }
  }
}

}  // namespace

std::string text(const step_trace& step, bool first, const trace_setting& setting) {
  // The blank line goes before each later step rather than after each one, so the output neither
  // starts nor ends with one.
  std::string out = first ? "" : "\n";
  out += "pass " + std::to_string(step.pass) + ", pair " + std::to_string(step.pair) + "\n\n";
  forward_section(out, step);
  error_section(out, step, setting);
  if (step.updated) delta_section(out, step);
  weight_section(out, step, setting);
  return out;
}

}  // namespace trace_writing

}  // namespace synova
