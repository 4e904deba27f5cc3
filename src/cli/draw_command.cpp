// The draw subcommand: the network and any set read whole, the picture made in memory, then
// saved safely (or written to standard output); nothing is written on an error or a fault.
#include "cli/draw_command.hpp"

#include <unistd.h>

#include <optional>

#include "cli/cli.hpp"
#include "cli/interrupt.hpp"
#include "cli/layers_network.hpp"
#include "cli/named_files.hpp"
#include "cli/owned_network.hpp"
#include "engine/fault.hpp"
#include "files/safe_save.hpp"
#include "pictures/decision_regions.hpp"
#include "pictures/network_diagram.hpp"
#include "training/pair_file.hpp"

namespace synova::cli {

// Turns a network, and optionally a training set, into one SVG picture. The table names the
// options that draw_command looks up by the same strings. Combinations of options are settled
// first, then clashes between the named files; only after that is the network loaded or created,
// and the set read against its widths. One of two renderers returns the picture as a string, with
// the float faults cleared before it and checked after it, and safe_save receives the finished
// document last.
const option_spec draw_option_table[] = {
    {"output", 'o', "FILE", "the SVG picture to write ('-': standard output); required"},
    {"layers", 0, "A,H1,...,O", "instead of NET: the network train's --layers makes, before any training"},
    {"seed", 0, "S", "with --layers: the random seed of the weights (default: the number of layers less 1)"},
    {"set", 0, "FILE",
     "a training set: the diagram's nodes coloured by their mean output over its pairs, or the "
     "regions' points"},
    {"regions", 0, "", "draw the plane of the network's two inputs coloured by its output"},
    {"cells", 0, "N", "with --regions: the grid's cells a side, from 2 to 1000 (default: 200)"},
};
const std::span<const option_spec> draw_options = draw_option_table;

const std::string_view draw_details =
    "The diagram draws the layers from left to right, a bias node as a square, and each weight as\n"
    "a line, blue above 0 and vermillion below, its width from 2 pixels at 0 to 8 at the largest\n"
    "magnitude. A network of more than 4096 weights, or of a layer of more than 40 nodes, is drawn\n"
    "as one heat map per weight matrix instead. --regions colours each cell of a grid over the\n"
    "inputs by the network's output there (one output: from vermillion at 0 through white to blue\n"
    "at 1, in 20 bands; several: the colour of the largest), over the range of the set's inputs, or\n"
    "[0,1] x [0,1] without a set; the set's pairs are points coloured by their targets. The same\n"
    "network and set always give the same bytes.\n";

int draw_command(const parsed_args& args) {
  const std::vector<std::string>& operands = args.operands();
  const bool layers = args.has("layers");
  if (operands.empty() && !layers) throw usage_error("draw needs a network file or --layers");
  // With --layers no operand is allowed, without it exactly one. "draw a b" is refused naming b,
  // and "draw a --layers 2,3,1" naming a.
  if (operands.size() > (layers ? 0u : 1u)) throw usage_error("unexpected operand '" + operands.back() + "'");
  if (args.has("seed") && !layers) throw usage_error("--seed goes with --layers");
  const std::optional<std::string> output = args.value("output");
  if (!output) throw usage_error("draw needs --output FILE");
  // "--output=" parses as a given option with an empty value, so it passes the test above and
  // needs its own.
  if (output->empty()) throw usage_error("invalid value '' for --output: not a file name");
  const bool regions = args.has("regions");
  if (args.has("cells") && !regions) throw usage_error("--cells goes with --regions");
  region_settings settings;
  if (const auto text = args.value("cells")) {
    settings.cells = static_cast<int>(parse_integer("cells", *text, 2, 1000));
    // The division is between integers: 200 cells give a size of 2, 150 also give 2, and 1000 give
    // 0, which is raised to 1 so that cells keep a visible size.
    settings.cell_size = std::max(1.0, static_cast<double>(400 / settings.cells));
  }

  // An output is compared only with the entries before it, so --output must come last. With
  // --layers there are no operands, and operands[0] is not evaluated.
  refuse_shared_files({{"NET", layers ? std::nullopt : std::optional<std::string>(operands[0]), false},
                       {"--set", args.value("set"), false},
                       {"--output", output, true}});
  // Before the picture's temporary file is made: a signal then removes it.
  catch_signals(on_interrupt::end);

  owned_network owned;
  if (layers)
    create_from_layers(args, owned);
  else
    load_network_file(operands[0], owned);
  network& n = owned.n;
  // The first layer's count includes the bias node, so 3 nodes mean two inputs; the message
  // subtracts it again.
  if (regions && n.nodes_in_layer.front() != 3)
    throw input_error((layers ? std::string("--layers") : operands[0]) +
                      ": --regions needs a network of two inputs; this one has " +
                      std::to_string(n.nodes_in_layer.front() - 1));
  std::optional<pair_block> set;
  if (const auto name = args.value("set")) {
    // The set's widths come from the network, which therefore has to be complete by now. The bias
    // node is not an entry of the pairs.
    auto loaded = read_pair_file(*name, n.nodes_in_layer.front() - 1, n.nodes_in_layer.back(), std::nullopt);
    if (const auto* error = std::get_if<std::string>(&loaded)) throw input_error(*error);
    set = std::move(std::get<pair_block>(loaded));
  }

  // Faults raised while loading are dropped here, so the check below concerns the drawing alone.
  // That check stands before the output is opened.
  clear_float_faults();
  std::string picture;
  if (regions) {
    picture = decision_regions(n, set ? &*set : nullptr, settings);
  } else {
    diagram_options options;
    // Without a set mean_outputs keeps its default.
    if (set) options.mean_outputs = mean_outputs(n, *set);
    picture = network_diagram(weights_of(n), options);
  }
  check_float_faults();

  safe_save file;
  const bool opened = *output == "-" ? file.open_descriptor(STDOUT_FILENO) : file.open(*output);
  if (!opened) throw input_error(shown_output(*output) + ": cannot write the picture: " + reason(file.error()));
  file.write(svg_document(picture));
  // The result of write is not looked at; finish gives the one status that decides between success
  // and an error.
  if (file.finish() != save_status::saved)
    throw input_error(shown_output(*output) + ": could not write the picture: " + reason(file.error()));
  return status_ok;
}

}  // namespace synova::cli
