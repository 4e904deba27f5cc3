// `synova run NET [OBS [RESULTS]]`: the results file of the interactive program's propagation,
// byte for byte, with standard input and output in place of files that are not named.
#include "cli/run_command.hpp"

#include <unistd.h>

#include <optional>

#include "cli/cli.hpp"
#include "cli/interrupt.hpp"
#include "cli/owned_network.hpp"
#include "files/entry_location.hpp"
#include "files/input_file.hpp"
#include "files/number_stream.hpp"
#include "files/safe_save.hpp"
#include "engine/cores.hpp"
#include "engine/fault.hpp"
#include "propagation/results_writer.hpp"

namespace synova::cli {

const option_spec run_option_table[] = {
    {"no-header", 0, "", "leave out the first line (the numbers of inputs and outputs)"},
    {"threads", 0, "N", "threads to propagate with (default: every core)"},
};
const std::span<const option_spec> run_options = run_option_table;

const std::string_view run_details =
    "OBS and RESULTS default to standard input and output; '-' names them too. With --no-header\n"
    "the results of consecutive pieces of an observations file, split at line ends, concatenate\n"
    "into the results of the whole without its first line. An entry of OBS that is no number\n"
    "ends the results there, as in the interactive program, and gives status 2.\n";

int run_command(const parsed_args& args) {
  const std::vector<std::string>& operands = args.operands();
  if (operands.empty()) throw usage_error("run needs a network file");
  if (operands.size() > 3) throw usage_error("unexpected operand '" + operands[3] + "'");
  int threads = all_threads;
  if (const auto text = args.value("threads")) threads = static_cast<int>(parse_integer("threads", *text, 1, most_threads));
  const std::string observations_name = operands.size() > 1 ? operands[1] : "-";
  const std::string results_name = operands.size() > 2 ? operands[2] : "-";

  owned_network owned;
  load_network_file(operands[0], owned);
  network& n = owned.n;
  if (n.nodes_in_layer.front() == 1) throw input_error(operands[0] + ": This network has no inputs to propagate.");

  std::optional<input_file> observations_file;
  int observations_fd = STDIN_FILENO;
  if (observations_name != "-") {
    observations_file.emplace(observations_name);
    if (!observations_file->is_open())
      throw input_error(observations_name + ": cannot open the observations: " + open_failure(observations_name));
    observations_fd = observations_file->fd();
  }

  catch_signals(on_interrupt::end);
  safe_save results;
  const bool opened = results_name == "-" ? results.open_descriptor(STDOUT_FILENO) : results.open(results_name);
  if (!opened) throw input_error(results_name + ": cannot write the results");
  number_stream observations(observations_fd);
  clear_float_faults();
  write_results(n, observations, results, !args.has("no-header"), threads);
  if (results.finish() != save_status::saved) throw input_error(results_name + ": could not write the results");
  if (observations.failed()) throw input_error(observations_name + ": could not read the observations");
  // The results stop where the interactive program's stop; the status tells a script they do.
  if (const auto entry = entry_after_numbers(observations, observations_file ? &observations_name : nullptr))
    throw input_error((observations_file ? observations_name : "standard input") + ": " + *entry +
                      "; the results end before it");
  return status_ok;
}

}  // namespace synova::cli
