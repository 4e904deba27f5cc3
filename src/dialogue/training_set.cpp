// Loading the training set file into one block, and feeding the pairs from it. The file is
// parsed once per run, straight into the block; passes are served from memory.
#include "dialogue/training_set.hpp"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "console/console.hpp"
#include "console/fatal.hpp"
#include "console/number_input.hpp"
#include "files/input_file.hpp"
#include "files/number_stream.hpp"

namespace synova {

training_set_state training_set;

void load_trainingSET(const network& n) {
  print("\nTraining Set»");
  std::string name = read_name_line();
  std::optional<input_file> TrainingSet(std::in_place, name);
  while (!TrainingSet->is_open()) {
    print("\n%s not found.  Please reenter.", name.c_str());
    name = read_name_line();
    TrainingSet.emplace(name);
  }

  print("Number of observations in training set»");
  readint(&training_set.obs);

  const int inputs = n.nodes_in_layer.front() - 1;
  const int targets = n.nodes_in_layer.back();
  const int P = inputs + targets;
  const std::int64_t K = std::int64_t{P} * training_set.obs;
  void* block = nullptr;
  if (K > 0 && static_cast<std::uint64_t>(K) <= SIZE_MAX / sizeof(float))
    block = std::malloc(static_cast<std::size_t>(K) * sizeof(float));
  if (block == nullptr) fatal_stop("\nInsufficient memory to hold training set");
  training_set.tset1 = static_cast<float*>(block);
  training_set.tset2 = training_set.tset1;

  // Numbers beyond the K-th are never read; a read error reads as the end of the numbers.
  std::int64_t i = K;
  number_stream numbers(TrainingSet->fd());
  while (i > 0 && numbers.read_real(*training_set.tset2)) {
    ++training_set.tset2;
    --i;
  }
  if (i > 0)
    fatal_stop(
        "\nThere's a problem reading training set %s."
        "\nEither it has too few observations (%d were specified,),"
        "\nI/O pair sizes (%d and %d respectively) are wrong,"
        "\nor there is a non-numeric entry in training set.",
        name.c_str(), training_set.obs, inputs, targets);
}

void read_IOpair(network& n) {
  float* const input = n.X[0]->Matrix[0];
  float* const target = n.ERROR->Matrix[0];
  const int input_width = n.nodes_in_layer.front();
  const int targets = n.nodes_in_layer.back();
  float*& cursor = training_set.tset2;
  // The vectors are one-column matrices, so their elements are contiguous.
  input[0] = 1.0f;
  for (int r = 1; r < input_width; ++r) input[r] = *cursor++;
  for (int r = 0; r < targets; ++r) target[r] = *cursor++;
}

void release_training_set() {
  std::free(training_set.tset1);
  training_set.tset1 = nullptr;
  training_set.tset2 = nullptr;
}

void load_trainingSET() { load_trainingSET(net); }
void read_IOpair() { read_IOpair(net); }

}  // namespace synova
