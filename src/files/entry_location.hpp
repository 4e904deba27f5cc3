// Where an entry that is no number lies in a text file, for messages that name its line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/number_stream.hpp"

#include "files/number_scan.hpp"

namespace synova {

// Why the number reader refused an entry, as a message says it after the entry: "is not a
// number", or "is beyond the range of the program's numbers".
std::string refusal_of(scan_status why);

// 'line L: "ENTRY" is not a number' (or another refusal_of) for the entry starting at byte
// `offset` of the file, read again from its start: the entry shown up to 24 bytes, "..." after
// them when it is longer, bytes that are no printable ASCII as '?'.
std::string describe_entry(const std::string& path, std::uint64_t offset, scan_status why);

// After the numbers a reader took from `numbers`: nothing when they ended with the input, else
// the entry that stopped them, described as above when the input is the file at `path`
// (nullptr: it cannot be read again, as a pipe cannot) or as "an entry is not a number".
std::optional<std::string> entry_after_numbers(number_stream& numbers, const std::string* path);

// The line of the file where the first byte at or after each offset that is no white space
// lies (the file read again from its start); 0 for one the file no longer reaches.
std::vector<std::uint64_t> lines_at(const std::string& path, const std::vector<std::uint64_t>& offsets);

}  // namespace synova
