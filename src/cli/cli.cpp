// Dispatch of the command line, its help, and the one place where errors become messages and
// exit statuses.
#include "cli/cli.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>

#include "cli/dialogue_command.hpp"
#include "cli/draw_command.hpp"
#include "cli/named_files.hpp"
#include "cli/plot_command.hpp"
#include "cli/prepare_command.hpp"
#include "cli/run_command.hpp"
#include "cli/test_command.hpp"
#include "cli/trace_command.hpp"
#include "cli/train_command.hpp"
#include "engine/fault.hpp"
#include "engine/memory_shortage.hpp"

namespace synova::cli {

namespace {

// Picks help, version, the dialogue or a row of the command table from the first argument, then
// parses the other arguments against that row's options and calls its function. A command ends by
// returning a status or by throwing, and the exceptions caught in run_command_line choose the
// message and the status. Help, version and table commands that return also pass a last flush and
// check of standard output, which can replace their status. That check shares
// standard_output_error with flush_standard_output, so the reason for an earlier failed flush is
// still known at the end.
constexpr std::string_view version_line = "synova 1.0";

// Fields are positional, in the order of struct command. A new row is enough for both dispatch and
// help, and the row order is the order of the help text.
const command command_table[] = {
    {"train", "--set FILE --tolerance E\n         (--layers A,H1,...,O --rate B | --net FILE) [OPTIONS]",
     "train a network on a training set, without a dialogue", train_options, train_command, train_details},
    {"run", "[OPTIONS] NET [OBS [RESULTS]]", "propagate observations through a network into results", run_options,
     run_command, run_details},
    {"test", "[OPTIONS] NET SET", "measure a network on a labelled set: errors, accuracy, confusion", test_options,
     test_command, test_details},
    {"plot", "LOG...", "draw the error curves of training logs in one SVG picture", plot_options, plot_command,
     plot_details},
    {"prepare", "DATA -o PREFIX --target COL,... [OPTIONS]", "make training sets and their scaling from a CSV file",
     prepare_options, prepare_command, prepare_details},
    {"trace", "--set FILE --tolerance E\n         (--layers A,H1,...,O --rate B | --net FILE) [OPTIONS]",
     "show every figure of training steps: net inputs, outputs, errors, deltas, weights", trace_options, trace_command,
     trace_details},
    {"draw", "(NET | --layers A,H1,...,O) -o FILE [OPTIONS]",
     "draw a network, or with --regions what it puts out over two inputs, as SVG", draw_options, draw_command,
     draw_details},
};

void print_error(const std::string& message, bool with_hint) {
  std::fprintf(stderr, "synova: %s\n", message.c_str());
  if (with_hint) std::fputs("Try 'synova --help' for more information.\n", stderr);
}

// The pointer is into the static table, so it stays valid; null means no row has exactly this
// name.
const command* find_command(std::string_view name) {
  for (const command& c : commands())
    if (c.name == name) return &c;
  return nullptr;
}

// Why standard output last failed to take what it was given, or 0.
int standard_output_error = 0;

// The status, once standard output has taken all it was given; an input error, with the
// system's reason, where it has not (a full disk, /dev/full).
int with_standard_output_written(int status) {
  flush_standard_output();
  // The stream's error indicator stays set after a failed write, so this also catches a failure
  // inside a command even when the last flush succeeds. A status of 1 then becomes 2.
  if (std::ferror(stdout) == 0) return status;
  // EIO stands in when the stream is marked failed but no errno was recorded.
  print_error("standard output: " + reason(standard_output_error != 0 ? standard_output_error : EIO), false);
  return status_bad_input;
}

int print_and_succeed(const std::string& text) {
  // Cleared so that a stale errno from an earlier call is not taken for the reason of this write.
  errno = 0;
  if (std::fputs(text.c_str(), stdout) < 0) standard_output_error = errno;
  return with_standard_output_written(status_ok);
}

bool asks_for_help(std::span<const std::string> args) {
  for (const std::string& arg : args) {
    // After "--" the rest are operands, so "run -- --help" does not ask for help.
    if (arg == "--") return false;
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

}  // namespace

std::span<const command> commands() { return command_table; }

void flush_standard_output() {
  errno = 0;
  // Keeps the first reason only; a later failed flush does not overwrite it.
  if (std::fflush(stdout) != 0 && standard_output_error == 0) standard_output_error = errno;
}

std::string program_usage() {
  std::string text =
      "Usage: synova                  the interactive program\n"
      "       synova --log FILE       the interactive program, every training run's passes logged\n"
      "                               to FILE as CSV (created or emptied), one section per run\n"
      "       synova COMMAND [OPTIONS] [OPERANDS]\n"
      "       synova --help | --version\n"
      "\nCommands:\n";
  for (const command& c : commands()) {
    const std::size_t start = text.size();
    text.append("  ").append(c.name);
    // Pads to column 12: "train" with its indent takes 7 characters and gets 5 spaces. The
    // subtraction is unsigned and holds for names of up to ten characters, which the table keeps
    // to.
    text.append(std::max<std::size_t>(12 - (text.size() - start), 1), ' ').append(c.summary).append("\n");
  }
  for (const command& c : commands()) text.append("\n").append(command_usage(c));
  text +=
      "\nExit status: 0 success; 1 training stopped by --max-passes; 2 a usage or input error;\n"
      "3 a numeric fault in training or propagation; 4 training ended as its outcome line says,\n"
      "its --log not written whole; 130 training interrupted.\n"
      "The user's guide is MANUAL.DOC; the manual page is synova(1).\n";
  return text;
}

std::string command_usage(const command& c) {
  std::string text = "Usage: synova ";
  text.append(c.name).append(" ").append(c.synopsis);
  text.append("\n").append(c.summary).append("\n\nOptions:\n");
  // Copied because help is in no command's own option table: run_command_line answers it before
  // parsing.
  std::vector<option_spec> options(c.options.begin(), c.options.end());
  options.push_back({"help", 'h', "", "show this help"});
  text.append(options_usage(options));
  if (!c.details.empty()) text.append("\n").append(c.details);
  return text;
}

int run_command_line(std::span<const std::string> args) {
  try {
    // Needs at least one argument, since front() of an empty span is undefined.
    const std::string& first = args.front();
    if (first == "--help" || first == "-h") return print_and_succeed(program_usage());
    if (first == "--version") return print_and_succeed(std::string(version_line) + "\n");
    if (first == "--log" || first.starts_with("--log=")) return dialogue_command(args);
    const command* c = find_command(first);
    if (c == nullptr) {
      if (first.starts_with("-")) throw usage_error("unknown option '" + first + "'");
      throw usage_error("unknown command '" + first + "'");
    }
    const std::span<const std::string> rest = args.subspan(1);
    // Checked before parsing, so help is given even when required options are missing or others
    // are wrong.
    if (asks_for_help(rest)) return print_and_succeed(command_usage(*c));
    const parsed_args parsed(c->options, rest);
    return with_standard_output_written(c->run(parsed));
  } catch (const usage_error& error) {
    print_error(error.what(), true);
  } catch (const input_error& error) {
    print_error(error.what(), false);
  } catch (const memory_shortage& shortage) {
    print_error(std::string("not enough memory to hold ") + shortage.held(), false);
  } catch (const std::bad_alloc&) {
    print_error("not enough memory to hold what this needs", false);
  } catch (const engine_fault& fault) {
    // Memory is an input error here, as every other shortage on the command line.
    if (fault.record().kind == fault_kind::out_of_memory) {
      print_error("not enough memory to hold a " + std::to_string(fault.record().rows) + " x " +
                      std::to_string(fault.record().cols) + " matrix",
                  false);
      return status_bad_input;
    }
    print_error(fault.message(), false);
    return status_numeric_fault;
  }
  // Reached from the handlers that print without returning, so usage, input and memory errors
  // share status 2.
  return status_bad_input;
}

}  // namespace synova::cli
