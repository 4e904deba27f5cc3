// Checking the held-out options and reading their set.
#include "cli/held_out_options.hpp"

#include <limits>
#include <variant>

#include "training/measure_text.hpp"

namespace synova::cli {

// Gathers --validate, --patience and --keep into one held_out_choice, and words a watch's best
// pass for the outcome line. The options are checked before the set is read, so a bad --keep is
// reported without opening the file.
std::optional<held_out_choice> held_out_from(const parsed_args& args, const network& n) {
  if (!args.has("validate")) {
    for (const char* option : {"patience", "keep"})
      if (args.has(option)) throw usage_error(std::string("--") + option + " goes with --validate");
    return std::nullopt;
  }
  held_out_choice choice;
  if (const auto text = args.value("patience"))
    choice.patience = static_cast<long>(parse_integer("patience", *text, 1, std::numeric_limits<long>::max()));
  if (const auto text = args.value("keep")) {
    if (*text != "best" && *text != "last") throw usage_error("invalid value '" + *text + "' for --keep: best or last");
    choice.keep_last = *text == "last";
  }
  // The value is present, since the function has returned already without --validate. A first
  // layer of 3 nodes, bias included, calls for pairs of 2 inputs.
  auto loaded = read_pair_file(*args.value("validate"), n.nodes_in_layer.front() - 1, n.nodes_in_layer.back(),
                               std::nullopt, "validation");
  if (const auto* error = std::get_if<std::string>(&loaded)) throw input_error(*error);
  choice.pairs = std::move(std::get<pair_block>(loaded));
  return choice;
}

std::string best_pass_text(const held_out_watch& watch) {
  // Pass 0 means that no pass has been recorded as best.
  if (watch.best_pass() == 0) return "";
  std::string text = "best validation mse ";
  append_exact(text, watch.best().mse);
  return text + " at pass " + std::to_string(watch.best_pass());
}

}  // namespace synova::cli
