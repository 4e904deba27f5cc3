// The command line: `synova SUBCOMMAND [OPTIONS] [OPERANDS]` for scripts and pipelines. One
// table maps each subcommand to its function, its options and its usage text; --help is made
// from the same table.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.hpp"

namespace synova::cli {

// Exit statuses of every subcommand.
enum exit_status : int {
  status_ok = 0,
  status_not_converged = 1,   // train: stopped by --max-passes
  status_bad_input = 2,       // usage errors and input errors: nothing written
  status_numeric_fault = 3,   // a floating-point or exponential fault in training or propagation
  status_log_incomplete = 4,  // train: the run ended as the outcome line says, its --log not whole
  status_interrupted = 130,   // train: SIGINT or SIGTERM
};

struct command {
  std::string_view name;
  std::string_view synopsis;  // what follows the subcommand's name: required options, [OPTIONS], operands
  std::string_view summary;   // one line for the list of subcommands
  std::span<const option_spec> options;
  int (*run)(const parsed_args& args);
  std::string_view details;  // paragraphs after the options in the subcommand's help
};

// The subcommands, in the order --help lists them.
std::span<const command> commands();

// The whole usage text of `synova --help`, or of one subcommand's --help.
std::string program_usage();
std::string command_usage(const command& c);

// Runs the command line given by the arguments after the program's name; returns the exit
// status. Errors are printed on standard error as one line "synova: ...". Standard output that
// did not take all it was given (a full disk) makes the status that of an input error.
int run_command_line(std::span<const std::string> args);

// Flushes standard output, keeping the system's reason when it fails for the report at the end.
void flush_standard_output();

}  // namespace synova::cli
