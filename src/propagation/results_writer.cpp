// Results of observations, read in groups of the network's input count and streamed from the
// observations to the results.
#include "propagation/results_writer.hpp"

#include <string>
#include <string_view>

#include "engine/cores.hpp"
#include "engine/fault.hpp"
#include "engine/memory_shortage.hpp"
#include "engine/trainer.hpp"
#include "files/number_format.hpp"
#include "propagation/parallel_results.hpp"

namespace synova {

namespace {

// Ten blanks stand between the last input and the first output: the one after the input and these.
constexpr std::string_view separator = "         ";

}  // namespace

results_summary write_results(network& n, number_stream& observations, safe_save& out, bool header, int threads) {
  if (threads == all_threads) threads = cores_available();
  // A fault already pending is raised by the first pass, as the plain loop raises it; without
  // threads or the memory for their networks, the plain loop does the work.
  if (!float_fault_pending()) {
    if (const auto summary = write_results_in_waves(n, observations, out, header, threads)) return *summary;
  }
  return write_results_serially(n, observations, out, header);
}

results_summary write_results_serially(network& n, number_stream& observations, safe_save& out, bool header) {
  const int inputs = n.nodes_in_layer.front() - 1;
  const int outputs = n.nodes_in_layer.back();
  // Each observation's line starts with the line end of the one before, the header's first;
  // without the header the first line starts at once.
  std::string line = header ? std::to_string(inputs) + ' ' + std::to_string(outputs) : std::string();
  bool line_end_due = header;
  float* const input = n.X.front()->Matrix[0];
  trainer pass = holding("this network's weights for propagation", [&n] { return trainer(n, options_for(1)); });
  results_summary summary;
  while (!out.failed()) {
    out.write(line);
    line.clear();
    if (line_end_due) line += '\n';
    line_end_due = true;
    input[0] = 1.0f;
    int read = 0;
    while (read < inputs && observations.read_real(input[read + 1])) {
      ++read;
      append_fixed6(line, static_cast<double>(input[read]));
      line += ' ';
    }
    if (read < inputs) {
      summary.left_over = static_cast<std::size_t>(read);
      break;
    }
    const float* output = nullptr;
    try {
      output = pass.forward_only(input + 1);
      // A fault in this pass is raised before any value computed after it is written.
      check_float_faults();
    } catch (const engine_fault&) {
      out.write(line);
      throw;
    }
    ++summary.observations;
    line += separator;
    for (int i = 0; i < outputs; ++i) {
      append_fixed6(line, static_cast<double>(output[i]));
      line += ' ';
    }
  }
  out.write(line);
  return summary;
}

}  // namespace synova
