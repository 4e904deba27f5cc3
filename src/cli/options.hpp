// The command line's arguments: each subcommand's options in a table, from which both the
// parsing and the usage text come. Errors are thrown as usage_error (status 2, with a hint to
// --help) or input_error (status 2, a file or its contents); the dispatcher prints them.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace synova::cli {

// A malformed command line: an unknown option, a missing or malformed value.
struct usage_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Bad input: a file that cannot be read or written, or whose contents are wrong.
struct input_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct option_spec {
  std::string_view name;   // the long name, without "--"
  char short_name;         // a one-letter alias ("-o"), or 0
  std::string_view value;  // the value's placeholder in the usage text; empty for a flag
  std::string_view help;   // one line
};

// Options of one subcommand, and its operands (arguments that are not options). "--" ends the
// options; "-" alone is an operand. A value follows its option as the next argument or after
// "=". Each option may be given once.
class parsed_args {
 public:
  parsed_args(std::span<const option_spec> options, std::span<const std::string> args);

  bool has(std::string_view name) const;
  // The option's value, or nothing when it was not given.
  std::optional<std::string> value(std::string_view name) const;
  const std::vector<std::string>& operands() const { return operands_; }

 private:
  std::vector<std::pair<std::string_view, std::string>> given_;  // option name, value
  std::vector<std::string> operands_;
};

// Values, each checked whole; a value that does not fit names the option in its error.
std::int64_t parse_integer(std::string_view option, std::string_view text, std::int64_t lowest, std::int64_t highest);
// A real as the dialogue reads it: correctly rounded to float, within the float range.
float parse_real(std::string_view option, std::string_view text);
// Integers separated by commas, each as parse_integer reads it; one beyond the 64-bit range is
// the range's end on its side, for the caller's own range check to name.
std::vector<std::int64_t> parse_integer_list(std::string_view option, std::string_view text);

// Tables of options one after the other, as one table (for the rows several subcommands share).
template <std::size_t... Sizes>
constexpr std::array<option_spec, (Sizes + ...)> joined_options(const std::array<option_spec, Sizes>&... parts) {
  std::array<option_spec, (Sizes + ...)> all{};
  std::size_t at = 0;
  ((std::copy(parts.begin(), parts.end(), all.begin() + static_cast<std::ptrdiff_t>(at)), at += parts.size()), ...);
  return all;
}

// The usage lines of a table of options, one per option, aligned.
std::string options_usage(std::span<const option_spec> options);

}  // namespace synova::cli
