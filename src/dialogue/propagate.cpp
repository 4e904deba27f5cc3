// The propagation dialogue: a network read from its file, an observations file and a results
// file asked for by name, then the results written.
#include "dialogue/propagate.hpp"

#include <optional>
#include <string>

#include "console/console.hpp"
#include "console/fatal.hpp"
#include "dialogue/architecture_dialogue.hpp"
#include "files/input_file.hpp"
#include "files/number_stream.hpp"
#include "files/safe_save.hpp"
#include "propagation/results_writer.hpp"

namespace synova {

void propagate(network& n) {
  read_architecture(n);
  // Without an input there is nothing to read per observation, and no end of the file to meet.
  if (n.nodes_in_layer.front() == 1) {
    print("\nThis network has no inputs to propagate.");
    return;
  }

  print("\nFile containing observations to be propagated \xC2\xBB");
  std::string name;
  std::optional<input_file> observations_file;
  for (;;) {
    name = read_name_line();
    if (observations_file.emplace(name).is_open()) break;
    print("\n%s not found.  Please reenter", name.c_str());
  }
  number_stream observations(observations_file->fd());

  print("\nFile to write results of propagation \xC2\xBB");
  safe_save results;
  for (;;) {
    name = read_name_line();
    if (results.open(name)) break;
    print("\nProblem opening %s.  Reenter a different name.", name.c_str());
  }
  outfile = &results;
  stop_on_fault([&] { write_results(n, observations, *outfile, true, all_threads); });
  outfile = nullptr;
  if (results.finish() != save_status::saved) print("\nProblem writing %s.", name.c_str());
}

void propagate() { propagate(net); }

}  // namespace synova
