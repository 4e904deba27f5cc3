// Where an entry that is no number lies in a text file, for messages that name its line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/number_stream.hpp"

namespace synova {

// 'line L: "ENTRY" is not a number' for the entry starting at byte `offset` of the file (read
// again from its start; the entry shortened to 24 bytes, bytes that are no printable ASCII as '?').
std::string describe_entry(const std::string& path, std::uint64_t offset);

// After the numbers a reader took from `numbers`: nothing when only white space follows them to
// the end, else the entry that stopped them, described as above when the input is the file at
// `path` (nullptr: it cannot be read again, as a pipe cannot) or as "an entry is not a number".
std::optional<std::string> entry_after_numbers(number_stream& numbers, const std::string* path);

// The line of the file where the first byte at or after each offset that is no white space
// lies (the file read again from its start); 0 for one the file no longer reaches.
std::vector<std::uint64_t> lines_at(const std::string& path, const std::vector<std::uint64_t>& offsets);

}  // namespace synova
