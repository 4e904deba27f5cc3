// Propagation: observations are read in groups of the network's input count, streamed from
// the observations file to the results file; memory stays flat whatever their number.
#include "propagation/propagate.hpp"

#include <sched.h>

#include <optional>
#include <string>
#include <string_view>

#include "engine/trainer.hpp"
#include "files/architecture_dialogue.hpp"
#include "files/input_file.hpp"
#include "files/number_format.hpp"
#include "files/number_stream.hpp"
#include "files/safe_save.hpp"
#include "front/console.hpp"
#include "front/fatal.hpp"
#include "front/out_of_memory.hpp"
#include "propagation/parallel_results.hpp"

namespace synova {

namespace {

// Ten blanks stand between the last input and the first output: the one after the input and these.
constexpr std::string_view separator = "         ";

}  // namespace

int cores_available() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return CPU_COUNT(&set);
}

void write_results(network& n, number_stream& observations, bool header, int threads) {
  if (threads == all_threads) threads = cores_available();
  // A fault already pending is raised by the first pass, as the plain loop raises it; without
  // threads or the memory for their networks, the plain loop does the work.
  if (!float_fault_pending() && write_results_in_waves(n, observations, header, threads)) return;
  write_results_serially(n, observations, header);
}

void write_results_serially(network& n, number_stream& observations, bool header) {
  const int inputs = n.nodes_in_layer.front() - 1;
  const int outputs = n.nodes_in_layer.back();
  // Each observation's line starts with the line end of the one before, the header's first;
  // without the header the first line starts at once.
  std::string line = header ? std::to_string(inputs) + ' ' + std::to_string(outputs) : std::string();
  bool line_end_due = header;
  float* const input = n.X.front()->Matrix[0];
  trainer pass = holding("this network's weights for propagation", [&n] { return trainer(n, options_for(1)); });
  while (!outfile->failed()) {
    outfile->write(line);
    line.clear();
    if (line_end_due) line += '\n';
    line_end_due = true;
    input[0] = 1.0f;
    bool complete = true;
    for (int i = 1; i <= inputs; ++i) {
      if (!observations.read_real(input[i])) {
        complete = false;
        break;
      }
      append_fixed6(line, static_cast<double>(input[i]));
      line += ' ';
    }
    if (!complete) break;
    const float* const output = pass.forward_only(input + 1);
    // A fault in this pass is raised before any value computed after it is written.
    check_float_faults();
    line += separator;
    for (int i = 0; i < outputs; ++i) {
      append_fixed6(line, static_cast<double>(output[i]));
      line += ' ';
    }
  }
  outfile->write(line);
}

void propagate(network& n) {
  read_architecture(n);
  // Without an input there is nothing to read per observation, and no end of the file to meet.
  if (n.nodes_in_layer.front() == 1) {
    print("\nThis network has no inputs to propagate.");
    return;
  }

  print("\nFile containing observations to be propagated \xC2\xBB");
  std::string name;
  std::optional<input_file> observations_file;
  for (;;) {
    name = read_name_line();
    if (observations_file.emplace(name).is_open()) break;
    print("\n%s not found.  Please reenter", name.c_str());
  }
  number_stream observations(observations_file->fd());

  print("\nFile to write results of propagation \xC2\xBB");
  safe_save results;
  for (;;) {
    name = read_name_line();
    if (results.open(name)) break;
    print("\nProblem opening %s.  Reenter a different name.", name.c_str());
  }
  outfile = &results;
  stop_on_fault([&] { write_results(n, observations, true, all_threads); });
  outfile = nullptr;
  if (results.finish() != save_status::saved) print("\nProblem writing %s.", name.c_str());
}

void propagate() { propagate(net); }

}  // namespace synova
