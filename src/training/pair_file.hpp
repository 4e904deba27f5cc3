// A training set read from its file without a dialogue: every number of the file, or the
// first `wanted` pairs of it, checked to form whole pairs. Errors say what was found, naming
// the file and, for an entry that is no number, its line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace synova {

struct pair_block {
  std::vector<float> values;  // the pairs one after another, each its inputs then its targets
  int count = 0;              // pairs in values
  // Where each pair's first number starts in the file, or where the white space before it does
  // (a byte offset); only when asked for.
  std::vector<std::uint64_t> offsets;
};

// width is inputs + targets per pair (at least 1). Without `wanted`, every number of the file
// must belong to a whole pair and there must be at least one; with it, the file must hold at
// least that many pairs, and what follows them is not read. Gives the block or the error's text,
// which calls the file the `kind` set ("training", "validation", "test"). with_offsets: the
// block's offsets too.
std::variant<pair_block, std::string> read_pair_file(const std::string& path, int inputs, int targets,
                                                     std::optional<int> wanted, const char* kind = "training",
                                                     bool with_offsets = false);

}  // namespace synova
