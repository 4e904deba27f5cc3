// Parsing the options of a subcommand and checking their values.
#include "cli/options.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "files/number_scan.hpp"

namespace synova::cli {

namespace {

// Sorts a subcommand's arguments into options and operands by its table, converts option values to
// numbers, and lays the same table out as usage text. The parsed_args constructor does all the
// parsing, and has and value then search what it stored. Values stay text until a caller passes
// them to one of the parse functions, which accept a text only when all of it is used and
// otherwise throw usage_error through malformed.
std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

const option_spec* find_long(std::span<const option_spec> options, std::string_view name) {
  for (const option_spec& option : options)
    if (option.name == name) return &option;
  return nullptr;
}

const option_spec* find_short(std::span<const option_spec> options, char name) {
  // A row without a letter holds 0, which must not count as a match.
  for (const option_spec& option : options)
    if (option.short_name != 0 && option.short_name == name) return &option;
  return nullptr;
}

[[noreturn]] void malformed(std::string_view option, std::string_view text, std::string_view wanted) {
  throw usage_error("invalid value " + quoted(text) + " for --" + std::string(option) + ": " + std::string(wanted));
}

}  // namespace

parsed_args::parsed_args(std::span<const option_spec> options, std::span<const std::string> args) {
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An argument such as "-5" counts as an option here; it is an operand only after "--".
    if (options_ended || arg == "-" || arg.empty() || arg[0] != '-') {
      operands_.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    const option_spec* option = nullptr;
    std::optional<std::string> attached;
    if (arg.starts_with("--")) {
      // Only the first "=" separates: "--log=a=b" gives the name "log" and the value "a=b".
      const std::size_t equals = arg.find('=');
      const std::string_view name =
          std::string_view(arg).substr(2, equals == std::string::npos ? arg.npos : equals - 2);
      option = find_long(options, name);
      if (option == nullptr) throw usage_error("unknown option " + quoted(arg.substr(0, equals)));
      if (equals != std::string::npos) attached = arg.substr(equals + 1);
    } else {
      // A short option is exactly two characters, so letters cannot be grouped and a value cannot
      // be joined on: "-ofile" is unknown.
      option = arg.size() == 2 ? find_short(options, arg[1]) : nullptr;
      if (option == nullptr) throw usage_error("unknown option " + quoted(arg));
    }
    const std::string display = "--" + std::string(option->name);
    // The table's long name is what gets stored, so "-o x --output y" is caught as a repeat.
    if (has(option->name)) throw usage_error("option " + display + " given twice");
    if (option->value.empty()) {
      if (attached) throw usage_error("option " + display + " takes no value");
      // The stored name is a view into the table's text, which must outlive this object. A flag's
      // value is an empty string, so value() still tells it from an option not given.
      given_.emplace_back(option->name, std::string());
      continue;
    }
    if (!attached) {
      if (i + 1 >= args.size())
        throw usage_error("option " + display + " needs a value (" + std::string(option->value) + ")");
      // The next argument is taken whatever it looks like, so "--rate -1" works and even "--" can
      // be a value. Advancing i keeps it from being parsed again.
      attached = args[++i];
    }
    given_.emplace_back(option->name, *attached);
  }
}

bool parsed_args::has(std::string_view name) const {
  return std::any_of(given_.begin(), given_.end(), [name](const auto& entry) { return entry.first == name; });
}

std::optional<std::string> parsed_args::value(std::string_view name) const {
  for (const auto& [option, value] : given_)
    if (option == name) return value;
  return std::nullopt;
}

std::int64_t parse_integer(std::string_view option, std::string_view text, std::int64_t lowest, std::int64_t highest) {
  std::int64_t value = 0;
  const char* const end = text.data() + text.size();
  const char* start = text.data();
  // A plus sign where from_chars takes none; a minus sign after it is no number.
  if (start != end && *start == '+' && (end - start == 1 || start[1] != '-')) ++start;
  const auto [stop, error] = std::from_chars(start, end, value);
  if (text.empty() || error == std::errc::invalid_argument || stop != end) malformed(option, text, "not an integer");
  // On overflow from_chars leaves value at 0, which may lie within the limits, so the error code
  // has to be tested as well.
  if (error == std::errc::result_out_of_range || value < lowest || value > highest)
    malformed(option, text, "must be from " + std::to_string(lowest) + " to " + std::to_string(highest));
  return value;
}

float parse_real(std::string_view option, std::string_view text) {
  const scanned<float> result = scan_real(text);
  if (result.status == scan_status::out_of_range) malformed(option, text, "beyond the range of the program's numbers");
  // Leading blanks are tested separately, because a scan that skips them could still consume the
  // whole text.
  if (result.status != scan_status::number || result.consumed != text.size() || text.front() == ' ' ||
      text.front() == '\t')
    malformed(option, text, "not a number");
  return result.value;
}

std::vector<std::int64_t> parse_integer_list(std::string_view option, std::string_view text) {
  std::vector<std::int64_t> values;
  // The loop ends at the item with no comma after it. Empty items are refused, so "", "2,,1" and
  // "2,3," are all malformed.
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
    std::string_view item = text.substr(start, comma == text.npos ? text.npos : comma - start);
    // Each number as parse_integer takes it: a plus sign allowed, and one beyond every integer
    // held at the end of its range, for the caller to report as out of its own.
    if (item.size() > 1 && item.front() == '+' && item[1] != '-') item.remove_prefix(1);
    std::int64_t value = 0;
    const auto [stop, error] = std::from_chars(item.data(), item.data() + item.size(), value);
    if (item.empty() || error == std::errc::invalid_argument || stop != item.data() + item.size())
      malformed(option, text, "not a list of integers separated by commas");
    // value is still 0 after an overflow, so the sign of the text picks the end of the range.
    if (error == std::errc::result_out_of_range)
      value = item.front() == '-' ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    values.push_back(value);
    if (comma == text.npos) return values;
    start = comma + 1;
  }
}

std::string options_usage(std::span<const option_spec> options) {
  std::vector<std::string> heads;
  std::size_t widest = 0;
  for (const option_spec& option : options) {
    // The four blanks are the place of "-o, ", so long names line up whether or not a row has a
    // letter.
    std::string head = "    ";
    if (option.short_name != 0) {
      head[0] = '-';
      head[1] = option.short_name;
      head[2] = ',';
    }
    head.append("--").append(option.name);
    if (!option.value.empty()) head.append(" ").append(option.value);
    widest = std::max(widest, head.size());
    heads.push_back(std::move(head));
  }
  // Each help text starts in one column and is wrapped at word boundaries to fit 79 columns.
  constexpr std::size_t line_width = 79;
  // Each line starts with two blanks before its head, so the widest head still has two blanks
  // after it.
  const std::size_t indent = widest + 4;
  std::string text;
  for (std::size_t i = 0; i < options.size(); ++i) {
    std::string line = "  " + heads[i];
    line.append(indent - line.size(), ' ');
    std::string_view help = options[i].help;
    while (!help.empty()) {
      // The sizes are unsigned; without the comparison a head wider than the line would wrap
      // around to a huge room.
      std::size_t room = line_width > line.size() ? line_width - line.size() : 0;
      std::size_t cut = help.size();
      if (cut > room) {
        // The space may sit at index room itself, since it is not printed: with 50 columns left, a
        // 50-character piece still fits.
        cut = help.rfind(' ', room);
        // A first word longer than the room is printed whole and overruns the line; min turns a
        // missing space into the rest of the text.
        if (cut == std::string_view::npos || cut == 0) cut = std::min(help.find(' '), help.size());
      }
      line.append(help.substr(0, cut));
      text.append(line).append("\n");
      // Drops the space at the cut too; min stops at the end of the text after the last piece,
      // which has no space to drop.
      help.remove_prefix(std::min(cut + 1, help.size()));
      line.assign(indent, ' ');
    }
  }
  return text;
}

}  // namespace synova::cli
