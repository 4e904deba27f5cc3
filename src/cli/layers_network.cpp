// The starting network of train and trace, from the same options with the same checks.
#include "cli/layers_network.hpp"

#include <cstdint>
#include <string>

#include "engine/network_rules.hpp"
#include "files/random_network.hpp"

namespace synova::cli {

// Gives a command its starting network, either built from the --layers numbers or loaded from a
// file. create_from_layers checks each number while it is still 64 bits wide, narrows it into the
// layer widths, and hands those with the seed to create_random_network. network_from_args rejects
// contradictory options first, then picks one of the two sources and sets the rate last.
void create_from_layers(const parsed_args& args, owned_network& into) {
  const std::vector<std::int64_t> counts = parse_integer_list("layers", *args.value("layers"));
  if (counts.size() < fewest_layers || counts.size() > largest_count)
    throw usage_error("--layers needs from " + std::to_string(fewest_layers) + " to " + std::to_string(largest_count) +
                      " numbers");
  const auto check = [](std::int64_t value, std::int64_t lowest, std::int64_t highest, const std::string& what) {
    if (value < lowest || value > highest)
      throw usage_error("--layers: " + what + " must be from " + std::to_string(lowest) + " to " +
                        std::to_string(highest));
  };
  network& n = into.n;
  n.N = static_cast<int>(counts.size());
  n.nodes_in_layer.assign(counts.size(), 0);
  check(counts.front(), fewest_inputs, most_inputs, "the input entries");
  // The input number leaves out the bias node, so one is added here; hidden and output numbers are
  // stored as given. "2,3,1" becomes layers of 3, 3 and 1 nodes.
  n.nodes_in_layer.front() = static_cast<int>(counts.front()) + 1;
  for (std::size_t h = 1; h + 1 < counts.size(); ++h) {
    check(counts[h], fewest_nodes, largest_count, "the width of hidden layer " + std::to_string(h));
    n.nodes_in_layer[h] = static_cast<int>(counts[h]);
  }
  check(counts.back(), fewest_nodes, largest_count, "the output entries");
  n.nodes_in_layer.back() = static_cast<int>(counts.back());

  int seed = default_seed(n.N);
  if (const auto text = args.value("seed"))
    seed = static_cast<int>(parse_integer("seed", *text, lowest_seed, highest_seed));
  create_random_network(n, seed);
}

void network_from_args(const parsed_args& args, owned_network& into, std::string_view command) {
  const std::string name(command);
  // Equal answers mean both were given or neither.
  if (args.has("layers") == args.has("net")) throw usage_error(name + " needs one of --layers and --net");
  if (args.has("net") && args.has("seed")) throw usage_error("--seed goes with --layers, not --net");
  if (args.has("layers") && !args.has("rate")) throw usage_error("--layers needs --rate");
  float rate = 0.0f;
  // Parsed before the network is loaded, so a malformed rate is reported without opening the file.
  if (const auto text = args.value("rate")) rate = parse_real("rate", *text);
  if (args.has("net"))
    load_network_file(*args.value("net"), into);
  else
    create_from_layers(args, into);
  // Has to follow the loading or creation, which would otherwise come after the rate.
  if (args.has("rate")) into.n.beta = rate;
}

}  // namespace synova::cli
