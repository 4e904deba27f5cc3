// Where an entry that is no number lies in a text file, for messages that name its line.
#pragma once

#include <cstdint>
#include <string>

#include "files/number_scan.hpp"

namespace synova {

// Why the number reader refused an entry, as a message says it after the entry: "is not a
// number", or "is beyond the range of the program's numbers".
std::string refusal_of(scan_status why);

// 'line L: "ENTRY" is not a number' (or another refusal_of) for the entry starting at byte
// `offset` of the file, read again from its start: the entry shown up to 24 bytes, "..." after
// them when it is longer, bytes that are no printable ASCII as '?'.
std::string describe_entry(const std::string& path, std::uint64_t offset, scan_status why);

}  // namespace synova
