// The plot subcommand: every log read whole before anything is written, one curve per section
// of a log, and the picture saved safely (or written to standard output).
#include "cli/plot_command.hpp"

#include <unistd.h>

#include <cmath>
#include <vector>

#include "cli/cli.hpp"
#include "files/safe_save.hpp"
#include "plot/log_reader.hpp"
#include "plot/svg_plot.hpp"

namespace synova::cli {

// Turns the parsed arguments into a single SVG picture. Options are checked first, then the logs
// are read into vectors, curves are built as pointers into those vectors, and the drawing is made
// in memory before the output is opened. The logs must therefore outlive the drawing. Failures
// leave as exceptions: usage_error for the arguments, input_error for a log or the output.
const option_spec plot_option_table[] = {
    {"output", 'o', "FILE", "the SVG picture to write ('-': standard output); required"},
    {"linear", 0, "", "a linear pass axis (default: logarithmic)"},
    {"tolerance", 0, "E", "with max_error: a dashed line at the error E (a negative E made positive)"},
    {"measure", 0, "max_error|mse|within", "the measure drawn (default: max_error)"},
};
// The extern declaration in the header gives this const external linkage; the table behind it
// stays private to this file.
const std::span<const option_spec> plot_options = plot_option_table;

const std::string_view plot_details =
    "Each LOG is a training log as --log writes it. Each section of a log (a training run of its\n"
    "own) is a curve of its own; the legend names the file, and the section where a file has\n"
    "several. Where a log has validation columns, their curve is dashed in the same colour, with\n"
    "a dot on the pass of the lowest validation mse. The axis runs from 0 to the largest value\n"
    "shown. A log written before the mse and within columns existed draws max_error only.\n";

int plot_command(const parsed_args& args) {
  const std::vector<std::string>& names = args.operands();
  if (names.empty()) throw usage_error("plot needs at least one log file");
  const std::optional<std::string> output = args.value("output");
  if (!output) throw usage_error("plot needs --output FILE");
  if (output->empty()) throw usage_error("invalid value '' for --output: not a file name");
  plot_settings settings;
  settings.linear = args.has("linear");
  // The name max_error passes through without an assignment, so it relies on plot_settings
  // starting with that measure.
  if (const auto text = args.value("measure")) {
    if (*text == "mse") {
      settings.measure = log_measure::mse;
    } else if (*text == "within") {
      settings.measure = log_measure::within;
    } else if (*text != "max_error") {
      throw usage_error("invalid value '" + *text + "' for --measure: max_error, mse or within");
    }
  }
  // Handled after --measure, because the check needs the measure finally chosen.
  if (const auto text = args.value("tolerance")) {
    if (settings.measure != log_measure::max_error) throw usage_error("--tolerance goes with --measure max_error");
    settings.tolerance = std::fabs(parse_real("tolerance", *text));
  }

  // Sized once, before any curve points into it; growing a log's vector later would leave those
  // pointers dangling.
  std::vector<std::vector<log_section>> logs(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string error;
    if (!read_log(names[i], logs[i], error)) throw input_error(error);
    for (const log_section& section : logs[i])
      if (section.values(settings.measure, false) == nullptr)
        throw input_error(names[i] + ": the log has no " + *args.value("measure") +
                          " column (it holds max_error only)");
  }
  std::vector<plot_curve> curves;
  // A log with one section is named a.log in the legend; one with two gives "a.log, section 1" and
  // "a.log, section 2".
  for (std::size_t i = 0; i < logs.size(); ++i)
    for (std::size_t s = 0; s < logs[i].size(); ++s)
      curves.push_back({logs[i].size() > 1 ? names[i] + ", section " + std::to_string(s + 1) : names[i], &logs[i][s]});
  const std::string picture = plot_svg(curves, settings);

  safe_save file;
  const bool opened = *output == "-" ? file.open_descriptor(STDOUT_FILENO) : file.open(*output);
  if (!opened) throw input_error(*output + ": cannot write the picture");
  file.write(picture);
  // The write above reports nothing here, so this status is what decides between success and an
  // error.
  if (file.finish() != save_status::saved) throw input_error(*output + ": could not write the picture");
  return status_ok;
}

}  // namespace synova::cli
