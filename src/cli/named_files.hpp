// Files named on the command line: "-" for standard input or output, the names messages show,
// the system's reasons, and outputs that would destroy an input or each other.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace synova::cli {

// "standard input" or "standard output" for "-", else the name as given.
std::string shown_input(const std::string& name);
std::string shown_output(const std::string& name);

// The system's words for an errno ("No space left on device").
std::string reason(int error);

struct named_file {
  std::string_view role;            // the option or operand that names it: "--log", "RESULTS"
  std::optional<std::string> name;  // none when not given
  bool output;
  std::string_view may_be = {};  // the role of an earlier file it may be (--save of --net)
};

// Throws input_error "ROLE and EARLIER name the same file, NAME" when an output is the same
// file as one named before it: the same existing regular file (by device and inode, so links
// and other spellings count), the same path for a file not yet made, or standard output twice
// ("-"). Devices, FIFOs and standard input may be named more than once.
void refuse_shared_files(std::initializer_list<named_file> files);

// Both names are one existing regular file (by device and inode).
bool same_existing_file(const std::string& a, const std::string& b);

}  // namespace synova::cli
