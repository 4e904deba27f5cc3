// Where an entry that is no number lies in a text file, for messages that name its line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace synova {

// 'line L: "ENTRY" is not a number' for the entry starting at byte `offset` of the file (read
// again from its start; the entry shortened to 24 bytes, bytes that are no printable ASCII as '?').
std::string describe_entry(const std::string& path, std::uint64_t offset);

// The line of the file where the first byte at or after each offset that is no white space
// lies (the file read again from its start); 0 for one the file no longer reaches.
std::vector<std::uint64_t> lines_at(const std::string& path, const std::vector<std::uint64_t>& offsets);

}  // namespace synova
