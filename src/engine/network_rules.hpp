// The rules every face holds a new network's shape to, as the creation dialogue asks for it:
// counts of 16 bits, the input layer's bias node counted in its width, and the seed an empty
// answer gives.
#pragma once

namespace synova {

inline constexpr int fewest_layers = 2;
inline constexpr int largest_count = 32767;  // layers, and nodes of a layer, bias node included

// Entries of an input vector (the bias node makes the width one more), of an output vector, and
// neurons of a hidden layer.
inline constexpr int fewest_inputs = 0;
inline constexpr int most_inputs = largest_count - 1;
inline constexpr int fewest_nodes = 1;

// Seeds are 16-bit integers.
inline constexpr int lowest_seed = -32768;
inline constexpr int highest_seed = 32767;

// The seed an empty answer gives: the number the hidden-layer prompts end on, N - 1.
constexpr int default_seed(int N) { return N - 1; }

}  // namespace synova
