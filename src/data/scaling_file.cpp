// The scaling file written and read: words, numbers and quoted names separated by white space,
// read as tokens, so that a name may hold line ends or anything else.
#include "data/scaling_file.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <system_error>
#include <unordered_set>

#include "files/input_file.hpp"
#include "files/number_format.hpp"
#include "files/number_scan.hpp"

namespace synova {

namespace {

// Turns a scaling into text and text back into a scaling. scaling_text appends a line per input
// and then one per target, while parse_scaling runs a token_reader over the text and lets
// parse_input and parse_target pull the fields in that same order, so a change to either side
// needs the matching change in the other. The reader's position and line numbers are the state the
// parsers share, and its fail() ends parsing with a data_error. read_scaling_file gathers the
// bytes up to a limit and hands them on. Line ends count as plain white space between tokens.
void append_name(std::string& text, std::string_view name) {
  text += '"';
  for (const char c : name) {
    if (c == '"') text += '"';
    text += c;
  }
  text += '"';
}

// Puts its own space in front, whereas append_name adds none, so callers write the space before a
// name themselves.
void append_number(std::string& text, float value) {
  text += ' ';
  append_shortest(text, value);
}

// A forward-only cursor over the text. It holds a view and a reference, so both the text and the
// name must outlive it.
class token_reader {
 public:
  token_reader(std::string_view text, const std::string& name) : text_(text), name_(name) {}

  // Skips white space; false at the end of the text.
  bool more() {
    while (at_ < text_.size() && is_white(text_[at_])) {
      // A line feed counts, and so does a carriage return with no line feed after it; the two
      // together are counted once, at the line feed.
      if (text_[at_] == '\n' || (text_[at_] == '\r' && (at_ + 1 == text_.size() || text_[at_ + 1] != '\n'))) ++line_;
      ++at_;
    }
    // At the end, what is missing is reported on the last token's line.
    if (at_ == text_.size()) return false;
    token_line_ = line_;
    return true;
  }

  [[noreturn]] void fail(const std::string& what) const {
    throw data_error(name_ + ": line " + std::to_string(token_line_) + ": " + what);
  }

  std::string word(const char* wanted) {
    // A quote here begins a name, so it is refused as a word. Past this test the word has at least
    // one character, because the loop below stops only at white space, a quote or the end.
    if (!more() || text_[at_] == '"') fail(std::string("expected ") + wanted);
    const std::size_t start = at_;
    while (at_ < text_.size() && !is_white(text_[at_]) && text_[at_] != '"') ++at_;
    return std::string(text_.substr(start, at_ - start));
  }

  std::string name() {
    if (!more() || text_[at_] != '"') fail("expected a name in double quotes");
    std::string out;
    for (++at_;; ++at_) {
      if (at_ == text_.size()) fail("a name whose closing quote is missing");
      const char c = text_[at_];
      if (c == '\n' || (c == '\r' && (at_ + 1 == text_.size() || text_[at_ + 1] != '\n'))) ++line_;
      if (c == '"') {
        // Two quotes in a row stand for one: "a""b" reads as a"b. The step here passes the first
        // of them and the loop's own step the second; a quote followed by anything else closes the
        // name.
        if (at_ + 1 < text_.size() && text_[at_ + 1] == '"') {
          out += '"';
          ++at_;
          continue;
        }
        ++at_;
        break;
      }
      out += c;
    }
    if (out.empty()) fail("an empty name");
    return out;
  }

  float number(const char* what) {
    const std::string text = word(what);
    const scanned<float> scan = scan_real(text);
    // The whole word must be used up, so that 4.3x is refused rather than read as 4.3.
    if (scan.status != scan_status::number || scan.consumed != text.size())
      fail(std::string("expected ") + what + ", not " + quoted_for_message(text));
    return scan.value;
  }

  std::size_t count(const char* what, std::size_t most) {
    const std::string text = word(what);
    std::size_t value = 0;
    // Six characters at most keep an accepted value below a million. A longer word, or one with
    // other characters, may wrap the unsigned value in the loop, but digits is then false and the
    // word is refused.
    bool digits = !text.empty() && text.size() <= 6;
    for (const char c : text) {
      digits = digits && c >= '0' && c <= '9';
      value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    if (!digits || value < 1 || value > most)
      fail(std::string("expected ") + what + ", not " + quoted_for_message(text));
    return value;
  }

 private:
  static bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  std::string_view text_;
  const std::string& name_;
  std::size_t at_ = 0;
  std::uint64_t line_ = 1;
  std::uint64_t token_line_ = 1;
};

input_scaling parse_input(token_reader& in) {
  input_scaling s;
  s.name = in.name();
  const std::string method = in.word("a scaling method");
  if (method == "minmax")
    s.method = scale_method::minmax;
  else if (method == "zscore")
    s.method = scale_method::zscore;
  else if (method == "none")
    s.method = scale_method::none;
  else
    in.fail(quoted_for_message(method) + " is no scaling method (minmax, zscore or none)");
  s.min = in.number("the smallest value");
  s.max = in.number("the largest value");
  if (s.min > s.max) in.fail("the smallest value is above the largest");
  // Only zscore lines carry these two numbers. After another method extra numbers stay unread
  // here, and parse_scaling refuses them as neither input nor target.
  if (s.method == scale_method::zscore) {
    s.mean = in.number("the mean");
    s.sd = in.number("the standard deviation");
    if (s.sd < 0.0f) in.fail("a negative standard deviation");
  }
  return s;
}

target_scaling parse_target(token_reader& in) {
  target_scaling s;
  s.name = in.name();
  const std::string kind = in.word("classes or numbers");
  if (kind == "classes") {
    s.classes = true;
    const std::size_t count = in.count("the number of classes", most_outputs);
    for (std::size_t k = 0; k < count; ++k) {
      s.class_names.push_back(in.name());
      // Strictly rising order also refuses a class named twice, since equal names fail the
      // comparison.
      if (k > 0 && !(s.class_names[k - 1] < s.class_names[k])) in.fail("the class names are not in byte order");
    }
  } else if (kind == "numbers") {
    s.min = in.number("the smallest value");
    s.max = in.number("the largest value");
    s.low = in.number("the lowest output");
    s.high = in.number("the highest output");
    if (s.min > s.max) in.fail("the smallest value is above the largest");
    if (!(s.low < s.high)) in.fail("the lowest output is not below the highest");
  } else {
    in.fail(quoted_for_message(kind) + " is neither classes nor numbers");
  }
  return s;
}

}  // namespace

std::string scaling_text(const scaling& s) {
  std::string text = "synova scaling " + std::to_string(scaling_version) + "\n";
  for (const input_scaling& in : s.inputs) {
    text += "input ";
    append_name(text, in.name);
    text += ' ';
    text += scale_method_name(in.method);
    append_number(text, in.min);
    append_number(text, in.max);
    if (in.method == scale_method::zscore) {
      append_number(text, in.mean);
      append_number(text, in.sd);
    }
    text += '\n';
  }
  for (const target_scaling& t : s.targets) {
    text += "target ";
    append_name(text, t.name);
    if (t.classes) {
      text += " classes " + std::to_string(t.class_names.size());
      for (const std::string& c : t.class_names) {
        text += ' ';
        append_name(text, c);
      }
    } else {
      text += " numbers";
      append_number(text, t.min);
      append_number(text, t.max);
      append_number(text, t.low);
      append_number(text, t.high);
    }
    text += '\n';
  }
  return text;
}

scaling parse_scaling(std::string_view text, const std::string& name) {
  token_reader in(text, name);
  if (in.word("\"synova scaling 1\"") != "synova" || in.word("\"scaling\"") != "scaling")
    in.fail("this is not a scaling file (its first line must be \"synova scaling " + std::to_string(scaling_version) +
            "\")");
  const std::string version = in.word("the version");
  // Compared as text, so 01 is refused where 1 is read.
  if (version != std::to_string(scaling_version))
    in.fail("version " + quoted_for_message(version) +
            " of the scaling file is not one this program reads (it reads version " + std::to_string(scaling_version) +
            ")");
  scaling s;
  std::unordered_set<std::string> input_names;
  while (in.more()) {
    const std::string kind = in.word("input or target");
    if (kind == "input") {
      if (!s.targets.empty()) in.fail("an input after the targets");
      s.inputs.push_back(parse_input(in));
      if (!input_names.insert(s.inputs.back().name).second)
        in.fail("the input " + quoted_for_message(s.inputs.back().name) + " twice");
      if (s.inputs.size() > most_inputs) in.fail("more inputs than a network has");
    } else if (kind == "target") {
      s.targets.push_back(parse_target(in));
    } else {
      in.fail(quoted_for_message(kind) + " is neither input nor target");
    }
  }
  if (s.inputs.empty()) in.fail("no input in the scaling file");
  if (s.targets.empty()) in.fail("no target in the scaling file");
  // count() bounds the classes of one target at a time, so the total can be checked only once
  // every target is read.
  if (s.output_count() > most_outputs) in.fail("more outputs than a network has");
  return s;
}

scaling read_scaling_file(const std::string& path, std::size_t longest) {
  const input_file file(path);
  if (!file.is_open()) throw data_error(path + ": cannot open the scaling file: " + open_failure(path));
  std::string text;
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(file.fd(), chunk, sizeof chunk);
    if (got > 0) {
      text.append(chunk, static_cast<std::size_t>(got));
      // Tested after each chunk, so the text can pass the limit by at most one chunk before
      // reading stops.
      if (text.size() > longest)
        throw data_error(path + ": more than " + std::to_string(longest) + " bytes, too long for a scaling file");
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw data_error(path + ": could not be read: " + std::generic_category().message(errno));
    break;
  }
  return parse_scaling(text, path);
}

}  // namespace synova
