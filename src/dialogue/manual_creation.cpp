// The creation dialogue and the learning-parameter prompts. Counts that cannot form a network
// are asked again at once.
#include "dialogue/manual_creation.hpp"

#include <cmath>
#include <optional>
#include <string>

#include "console/console.hpp"
#include "console/fatal.hpp"
#include "console/number_input.hpp"
#include "engine/network_rules.hpp"
#include "engine/transfer.hpp"
#include "files/number_scan.hpp"
#include "files/random_network.hpp"

namespace synova {

namespace {

enum class count_line { typed, empty, end_of_input };

// One answer at a count prompt, read like readint but telling an empty answer and the end
// of input apart, which readint does not.
count_line read_count_line(int& typed) {
  for (;;) {
    const std::optional<std::string> line = console().read_line();
    if (!line) return count_line::end_of_input;
    const scanned<int> answer = scan_int(*line);
    switch (answer.status) {
      case scan_status::number:
        typed = answer.value;
        return count_line::typed;
      case scan_status::end:
      case scan_status::sign_only:
        return count_line::empty;
      case scan_status::not_a_number:
      case scan_status::out_of_range:
        console().write(retry_message);
        break;
    }
  }
}

// A count from lowest to highest. An empty answer gives `kept` where the prompt has a
// default and that default is acceptable; otherwise it is refused like a wrong count. End of
// input where the count would be asked again ends the program.
int ask_count(std::optional<int> kept, int lowest, int highest, const char* refusal) {
  for (;;) {
    int typed = 0;
    const count_line outcome = read_count_line(typed);
    if (outcome == count_line::typed) {
      if (lowest <= typed && typed <= highest) return typed;
    } else if (kept && lowest <= *kept && *kept <= highest) {
      return *kept;
    } else if (outcome == count_line::end_of_input) {
      quit_program();
    }
    console().write(refusal);
  }
}

}  // namespace

void manually_create_architecture(network& n) {
  print("\nNumber of Layers »");
  n.N = ask_count(n.N, fewest_layers, largest_count, "Layers must be at least 2 »");
  n.nodes_in_layer.assign(static_cast<std::size_t>(n.N), 0);

  // nodes_in_layer[0] adds the bias node and must itself stay an int of 16 bits.
  print("\nNumber of entries in the input member of an I/O training pair»");
  const int inputs = ask_count(std::nullopt, fewest_inputs, most_inputs, "Inputs must be 0 to 32766 »");
  n.nodes_in_layer[0] = inputs + 1;

  for (int h = 1; h <= n.N - 2; ++h) {
    print("Number of neurons in hidden layer %d»", h);
    n.nodes_in_layer[static_cast<std::size_t>(h)] =
        ask_count(std::nullopt, fewest_nodes, largest_count, "Neurons must be at least 1 »");
  }
  print("Number of entries in the output member of an I/O training pair»");
  n.nodes_in_layer[static_cast<std::size_t>(n.N - 1)] =
      ask_count(std::nullopt, fewest_nodes, largest_count, "Outputs must be at least 1 »");

  int seed = default_seed(n.N);
  print("\nRandom # seed used to initially establish synaptic weights»");
  readint(&seed);

  read_beta_epsilon(n);
  stop_on_fault([&] { create_random_network(n, seed); });
}

void read_beta_epsilon(network& n) {
  print("\nLearning rate   (default is %f)»", static_cast<double>(n.beta));
  readreal(&n.beta);
  print("Error tolerance > 0 (default is %f)»", static_cast<double>(n.epsilon));
  readreal(&n.epsilon);
  n.epsilon = std::fabs(n.epsilon);
}

void manually_create_architecture() { manually_create_architecture(net); }
void read_beta_epsilon() { read_beta_epsilon(net); }

}  // namespace synova
