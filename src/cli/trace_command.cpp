// `synova trace`: the network and set as train takes them, trained from the start up to the
// steps asked for, those steps written on standard output as they are taken. Nothing is
// written when the steps are not reached or a fault ends the run.
#include "cli/trace_command.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "cli/cli.hpp"
#include "cli/layers_network.hpp"
#include "cli/named_files.hpp"
#include "cli/owned_network.hpp"
#include "engine/fault.hpp"
#include "trace/trace_format.hpp"
#include "trace/trace_run.hpp"
#include "training/pair_file.hpp"

namespace synova::cli {

namespace {

constexpr auto trace_option_table =
    joined_options(network_options,
                   std::to_array<option_spec>({{"tolerance", 0, "E", "the error tolerance (required)"}}), pairs_option,
                   std::to_array<option_spec>({
                       {"pass", 0, "P|P1-P2", "the pass or passes to show, from 1 (default: 1)"},
                       {"pair", 0, "K|K1-K2", "the pair or pairs of each such pass to show, from 1 (default: 1)"},
                       {"format", 0, "text|markdown|json", "how to write the steps (default: text)"},
                   }));

}  // namespace

const std::span<const option_spec> trace_options = trace_option_table;

const std::string_view trace_details =
    "Trains as train does, from the first pass, and writes every figure of each step asked for:\n"
    "the net input and output of every node layer by layer (the inputs as the input layer's\n"
    "outputs, bias nodes as the network holds them), the output errors, whether the weights were\n"
    "updated, and if so every node's slope and delta and every weight's change and new value.\n"
    "Figures have 9 significant digits, so that each reads back as the float it is. The weights\n"
    "after a step are those train reaches there: after pass P, those of train --max-passes P.\n"
    "JSON is an array of one object per step, its vectors by layer and its weights one array of\n"
    "rows per matrix, as the network file orders them. A step beyond a pass that needed no\n"
    "update is never reached: status 2, and nothing is written.\n";

namespace {

// "5" or "2-7": both ends from 1 to highest, the first at most the second.
std::pair<std::int64_t, std::int64_t> parse_range(std::string_view option, const std::string& text,
                                                  std::int64_t highest) {
  const std::size_t dash = text.find('-', 1);
  if (dash == std::string::npos) {
    const std::int64_t value = parse_integer(option, text, 1, highest);
    return {value, value};
  }
  const std::int64_t first = parse_integer(option, text.substr(0, dash), 1, highest);
  const std::int64_t last = parse_integer(option, text.substr(dash + 1), 1, highest);
  if (first > last)
    throw usage_error("invalid value '" + text + "' for --" + std::string(option) + ": the range runs backwards");
  return {first, last};
}

// On standard output as it comes; a write that fails ends the run at once, with the reason.
void write_out(const std::string& text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
    throw input_error("standard output: " + reason(errno != 0 ? errno : EIO));
}

trace_format parse_format(const std::optional<std::string>& text) {
  if (!text || *text == "text") return trace_format::text;
  if (*text == "markdown") return trace_format::markdown;
  if (*text == "json") return trace_format::json;
  throw usage_error("invalid value '" + *text + "' for --format: must be text, markdown or json");
}

}  // namespace

int trace_command(const parsed_args& args) {
  if (!args.operands().empty()) throw usage_error("unexpected operand '" + args.operands().front() + "'");
  if (!args.has("set")) throw usage_error("trace needs --set FILE");
  if (!args.has("tolerance")) throw usage_error("trace needs --tolerance");
  const float tolerance = std::fabs(parse_real("tolerance", *args.value("tolerance")));
  std::optional<int> wanted;
  if (const auto text = args.value("pairs"))
    wanted = static_cast<int>(parse_integer("pairs", *text, 1, std::numeric_limits<int>::max()));
  step_selection selection;
  if (const auto text = args.value("pass")) {
    const auto [first, last] = parse_range("pass", *text, std::numeric_limits<long>::max());
    selection.first_pass = static_cast<long>(first);
    selection.last_pass = static_cast<long>(last);
  }
  if (const auto text = args.value("pair")) {
    const auto [first, last] = parse_range("pair", *text, std::numeric_limits<int>::max());
    selection.first_pair = static_cast<int>(first);
    selection.last_pair = static_cast<int>(last);
  }
  const trace_format format = parse_format(args.value("format"));

  owned_network owned;
  network_from_args(args, owned, "trace");
  network& n = owned.n;
  n.epsilon = tolerance;

  const std::string set_name = *args.value("set");
  auto loaded = read_pair_file(set_name, n.nodes_in_layer.front() - 1, n.nodes_in_layer.back(), wanted);
  if (const auto* error = std::get_if<std::string>(&loaded)) throw input_error(*error);
  const pair_block pairs = std::move(std::get<pair_block>(loaded));
  if (selection.last_pair > pairs.count)
    throw input_error(set_name + ": --pair " + std::to_string(selection.last_pair) + " asked for, but training uses " +
                      std::to_string(pairs.count) + (pairs.count == 1 ? " pair" : " pairs"));

  // The steps are written as they are taken, so that a range of any length holds one step at a
  // time: a first run at speed finds the last one reached (or not) before anything is written,
  // and the steps are then traced from where it found the first.
  first_step_state first_step;
  clear_float_faults();
  const std::optional<long> converged = train_through(n, pairs.values.data(), pairs.count, selection, first_step);
  check_float_faults();
  if (converged)
    throw input_error("training converges in pass " + std::to_string(*converged) + ": pass " +
                      std::to_string(selection.last_pass) + " is never reached");

  const trace_setting setting{n.beta, n.epsilon};
  bool first = true;
  trace_from(n, pairs.values.data(), pairs.count, selection, first_step, [&](const step_trace& step) {
    write_out(format_step(step, first, setting, format));
    first = false;
  });
  check_float_faults();
  write_out(format_end(format, !first));
  return status_ok;
}

}  // namespace synova::cli
