// `synova run NET [OBS [RESULTS]]`: the results file of the interactive program's propagation,
// byte for byte, with standard input and output in place of files that are not named.
#include "cli/run_command.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "cli/cli.hpp"
#include "cli/interrupt.hpp"
#include "cli/named_files.hpp"
#include "cli/owned_network.hpp"
#include "cli/scaled_run.hpp"
#include "engine/cores.hpp"
#include "engine/fault.hpp"
#include "files/entry_location.hpp"
#include "files/input_file.hpp"
#include "files/number_stream.hpp"
#include "files/safe_save.hpp"
#include "propagation/results_writer.hpp"
#include "propagation/streamed_results.hpp"

namespace synova::cli {

const option_spec run_option_table[] = {
    {"no-header", 0, "", "leave out the first line (the numbers of inputs and outputs)"},
    {"threads", 0, "N", "threads to propagate with (default: every core)"},
    {"scaling", 0, "FILE", "DATA is a CSV file in the user's units, scaled by FILE (PREFIX.scaling of prepare)"},
    {"keep", 0, "COL,...", "with --scaling: copy these columns to the front of the results"},
};
const std::span<const option_spec> run_options = run_option_table;

const std::string_view run_details =
    "OBS and RESULTS default to standard input and output; '-' names them too. With --no-header\n"
    "the results of consecutive pieces of an observations file, split at line ends, concatenate\n"
    "into the results of the whole without its first line. An entry of OBS that is no number\n"
    "ends the results there, as in the interactive program, and gives status 2. Observations\n"
    "from a pipe or a terminal are answered line by line as each is complete.\n"
    "With --scaling (synova run --scaling PREFIX.scaling NET DATA [RESULTS]) DATA is a CSV file\n"
    "whose columns are found by the names of the inputs, and RESULTS a CSV file: for a class\n"
    "target the class of the largest output and each class's output, for a numeric target its\n"
    "value in the target's units. Inputs outside the training rows' range are named on standard\n"
    "error (the first few) and counted.\n";

namespace {

std::string counted(std::uint64_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// Observations that come as they are sent are answered one by one; a regular file is read and
// propagated in waves, on every thread.
bool comes_as_sent(int fd) {
  struct stat st;
  return fstat(fd, &st) != 0 || !S_ISREG(st.st_mode);
}

}  // namespace

int run_command(const parsed_args& args) {
  if (args.has("scaling")) {
    if (args.has("no-header") || args.has("threads"))
      throw usage_error("--scaling goes with neither --no-header nor --threads");
    return scaled_run(args);
  }
  if (args.has("keep")) throw usage_error("--keep goes with --scaling");
  const std::vector<std::string>& operands = args.operands();
  if (operands.empty()) throw usage_error("run needs a network file");
  if (operands.size() > 3) throw usage_error("unexpected operand '" + operands[3] + "'");
  int threads = all_threads;
  if (const auto text = args.value("threads"))
    threads = static_cast<int>(parse_integer("threads", *text, 1, most_threads));
  const std::string observations_name = operands.size() > 1 ? operands[1] : "-";
  const std::string results_name = operands.size() > 2 ? operands[2] : "-";
  refuse_shared_files(
      {{"NET", operands[0], false}, {"OBS", observations_name, false}, {"RESULTS", results_name, true}});
  const std::string observations_shown = shown_input(observations_name);
  const std::string results_shown = shown_output(results_name);
  // Before any file is made: a signal removes a save's temporary file whenever it comes.
  catch_signals(on_interrupt::end);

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

  safe_save results;
  const bool opened = results_name == "-" ? results.open_descriptor(STDOUT_FILENO) : results.open(results_name);
  if (!opened) throw input_error(results_shown + ": cannot write the results: " + reason(results.error()));
  number_stream observations(observations_fd);
  const bool header = !args.has("no-header");
  clear_float_faults();
  results_summary summary;
  try {
    summary = comes_as_sent(observations_fd) ? write_results_as_they_come(n, observations, results, header)
                                             : write_results(n, observations, results, header, threads);
  } catch (const engine_fault&) {
    // Written in place, the results hold what the interactive program writes before the fault;
    // a file of its own is not made.
    if (results.in_place()) results.finish();
    throw;
  }
  if (observations.failed()) {
    if (results.in_place()) results.finish();
    throw input_error(observations_shown + ": could not read the observations: " + reason(observations.error()));
  }
  if (results.finish() != save_status::saved)
    throw input_error(results_shown + ": could not write the results: " + reason(results.error()));
  // The results stop where the interactive program's stop; the status tells a script they do.
  if (const auto entry = entry_after_numbers(observations, observations_file ? &observations_name : nullptr))
    throw input_error(observations_shown + ": " + *entry + "; the results end before it");
  // Numbers that make no whole observation are echoed, as the interactive program echoes them;
  // a script is told, since a column too many shifts every observation after it.
  if (summary.left_over > 0)
    std::fprintf(stderr, "synova: %s: %s left over after %s of %s; not propagated\n", observations_shown.c_str(),
                 counted(summary.left_over, "number").c_str(),
                 counted(summary.observations, "whole observation").c_str(),
                 counted(static_cast<std::uint64_t>(n.nodes_in_layer.front() - 1), "input").c_str());
  return status_ok;
}

}  // namespace synova::cli
