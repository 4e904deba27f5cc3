// The plot subcommand: its options, every log read whole before anything is written, and the
// picture saved safely.
#include "plot/plot_command.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <unistd.h>

#include "files/safe_save.hpp"
#include "plot/log_reader.hpp"
#include "plot/svg_plot.hpp"

namespace synova {

// Runs the plot subcommand in a fixed order: parse_arguments fills a plot_request, each log is
// read into a slot of its own, the sections become labelled curves, and plot_svg makes the whole
// picture as one string. Only then is the output opened or written, so a bad option or log leaves
// an existing picture alone. Failures are reported on standard error and return 2; success returns
// 0.
const char* const plot_usage =
    "synova plot LOG... -o FILE [--linear] [--tolerance E]\n"
    "  Draws the largest output error per pass of each log (each section of a log as a curve of\n"
    "  its own) in one SVG picture: a logarithmic pass axis unless --linear, a dashed line at the\n"
    "  tolerance E if given. -o - writes the picture to standard output.\n";

namespace {

struct plot_request {
  std::vector<std::string> logs;
  std::string output;
  plot_options options;
};

void report(const std::string& message) { std::fprintf(stderr, "synova: %s\n", message.c_str()); }

int usage_error(const std::string& message) {
  report(message);
  std::fputs("Try 'synova --help'.\n", stderr);
  return 2;
}

// One write may take only part of the text, as on a pipe, so the rest is offered again until none
// is left. On false, errno still holds the reason, which plot_command reports.
bool write_standard_output(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// A number as the command line takes it: decimal, finite, the whole argument.
std::optional<double> parse_number(const std::string& text) {
  double value = 0.0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  // from_chars does not accept a leading plus, so it is stepped over here: "+0.5" reads as 0.5,
  // while "+" alone leaves nothing and is refused below.
  if (begin != end && *begin == '+') ++begin;
  const auto [stop, ec] = std::from_chars(begin, end, value, std::chars_format::general);
  if (begin == end || ec != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Fills the request; an error message when the arguments are not a usage of plot.
std::optional<std::string> parse_arguments(const std::vector<std::string>& args, plot_request& request) {
  bool output_given = false;
  bool options_end = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" counts as a log name, and after "--" so does every argument. The empty test must
    // stand before front(), which needs a character.
    if (options_end || arg == "-" || arg.empty() || arg.front() != '-') {
      request.logs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    if (arg == "--linear") {
      request.options.linear = true;
      continue;
    }
    // Options with a value: "-o FILE", "--output FILE", "--output=FILE".
    const std::size_t equals = arg.find('=');
    // Without an equals sign, find gives npos and the name is the whole argument; "--output=a.svg"
    // gives "--output".
    const std::string name = arg.substr(0, equals);
    if (name != "-o" && name != "--output" && name != "--tolerance") return "plot: unknown option '" + name + "'";
    std::string value;
    // Only the long names take their value after an equals sign; "-o=a.svg" falls through to the
    // last branch as an unknown option.
    if (equals != std::string::npos && name != "-o") {
      value = arg.substr(equals + 1);
    } else if (equals == std::string::npos && i + 1 < args.size()) {
      // The next argument is the value whatever it begins with, so "-o -" and "--tolerance -0.1"
      // work; the increment keeps the loop from reading it again as a log or option.
      value = args[++i];
    } else if (equals == std::string::npos) {
      return "plot: option '" + name + "' needs a value";
    } else {
      return "plot: unknown option '" + arg + "'";
    }
    if (name == "--tolerance") {
      const std::optional<double> tolerance = parse_number(value);
      if (!tolerance) return "plot: --tolerance: '" + value + "' is not a number";
      // As training takes it: a negative tolerance made positive.
      request.options.tolerance = std::fabs(*tolerance);
    } else {
      if (value.empty()) return "plot: option '" + name + "' needs a file name";
      // When the option is repeated, the last file named wins.
      request.output = value;
      output_given = true;
    }
  }
  if (request.logs.empty()) return std::string("plot: no log file given");
  if (!output_given) return std::string("plot: no picture file given (-o FILE)");
  return std::nullopt;
}

}  // namespace

int plot_command(const std::vector<std::string>& args) {
  plot_request request;
  if (const std::optional<std::string> problem = parse_arguments(args, request)) return usage_error(*problem);

  // Sized once and not resized afterwards, because the curves below keep pointers to the sections
  // inside it until the picture is made.
  std::vector<std::vector<log_section>> logs(request.logs.size());
  for (std::size_t i = 0; i < request.logs.size(); ++i) {
    std::string error;
    if (!read_log(request.logs[i], logs[i], error)) {
      report(error);
      return 2;
    }
  }
  std::vector<plot_curve> curves;
  for (std::size_t i = 0; i < logs.size(); ++i) {
    for (std::size_t s = 0; s < logs[i].size(); ++s) {
      std::string label = request.logs[i];
      // A log with a single section is labelled by its path alone; otherwise sections count from
      // 1, as in "run.csv, section 2".
      if (logs[i].size() > 1) label += ", section " + std::to_string(s + 1);
      curves.push_back({label, &logs[i][s]});
    }
  }
  const std::string picture = plot_svg(curves, request.options);

  if (request.output == "-") {
    if (!write_standard_output(picture)) {
      report(std::string("cannot write the picture to standard output: ") + std::strerror(errno));
      return 2;
    }
    return 0;
  }
  safe_save file;
  // Cleared so that the message below adds a system reason only if one was set during open, not
  // one left by an earlier call.
  errno = 0;
  if (!file.open(request.output)) {
    report("cannot write " + request.output + (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()));
    return 2;
  }
  file.write(picture);
  if (file.finish() != save_status::saved) {
    report("cannot write " + request.output + (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()));
    return 2;
  }
  return 0;
}

}  // namespace synova
