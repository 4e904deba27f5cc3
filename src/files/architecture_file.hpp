// The architecture/weights file: "@" and the learning rate and layer count, the widths, then
// every weight matrix row by row. Read whole and checked before it becomes the current network.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/network.hpp"
#include "files/safe_save.hpp"

namespace synova {

// A network as a file describes it, not yet made current.
struct network_file {
  float beta = 0.0f;                // learning rate
  int N = 0;                        // number of layers, at least 2
  std::vector<int> nodes_in_layer;  // N widths, each at least 1
  std::vector<float> weights;       // W[0], W[1], ... one after another, each row-major
};

// The number of weights a network of these widths holds.
std::int64_t weight_count(const std::vector<int>& nodes_in_layer);

// Parses the whole file open on fd. Nothing when the first byte is not "@", or when the file
// is short or malformed after it, or describes no network (fewer than 2 layers, a width below
// 1, a count beyond 16 bits). Memory grows with what is read, never with what is declared.
std::optional<network_file> parse_network_file(int fd);

// Makes the parsed network the network n (which holds no storage then). Raises the
// out_of_memory fault, with n holding nothing, when its storage cannot be had.
void install_network(const network_file& file, network& n);

// Reads the network file at path into n (which holds no storage then), without a dialogue.
// Nothing on success; else why not: "PATH: cannot open the network file: REASON", "PATH: This
// is not an architectural file." Raises the out_of_memory fault as install_network does.
std::optional<std::string> load_network_file(const std::string& path, network& n);

// How a network file writes its numbers. Both read back with the same reader.
enum class number_form {
  six_decimals,  // "%f" and "%11.6f": the interactive program's files, byte for byte
  exact,         // the fewest digits that read back to the same float, in the same columns
};

// Writes the whole network file into a save in progress (finishing it is the caller's).
void write_network(const network& n, safe_save& file, number_form form = number_form::six_decimals);

// Writes one weight matrix to `file`: an empty line, then one line per row.
void write_matrix(const matrix* Matrix, safe_save& file);

}  // namespace synova
