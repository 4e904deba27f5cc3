// The log reader: strict about the form the log writer gives (a trailing CR is allowed, so
// that a log edited on another system still reads), since a curve drawn from a misread file
// would mislead.
#include "plot/log_reader.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>
#include <unistd.h>

#include "files/input_file.hpp"

namespace synova {

namespace {

// Turns a log's text into sections in one pass over its lines: this header line opens a section,
// and each other line must add a pass and its error to the section opened last. read_log gathers
// the whole file into one string and leaves every check of its form to parse_log. The first bad
// line ends the parse, and the sections built until then are dropped.
constexpr std::string_view header = "pass,max_error";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A pass number: decimal digits only, from 1 on, within long long.
bool parse_pass(std::string_view field, long long& pass) {
  if (field.empty() || !is_digit(field.front())) return false;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), pass);
  // The end test refuses a field with anything after the digits, such as "12x" or "12 "; a number
  // too large for long long comes back as an error in ec.
  return ec == std::errc() && end == field.data() + field.size() && pass >= 1;
}

// An error: a finite decimal number, not negative. No sign, hexadecimal, inf or nan.
bool parse_error(std::string_view field, double& error) {
  // from_chars by itself would take "-1", "inf" and "nan", so the first character is tested before
  // it; ".5" passes. In "0x10" it stops at the x, and the end test below refuses the field.
  if (field.empty() || !(is_digit(field.front()) || field.front() == '.')) return false;
  const auto [end, ec] =
      std::from_chars(field.data(), field.data() + field.size(), error, std::chars_format::general);
  return ec == std::errc() && end == field.data() + field.size() && std::isfinite(error);
}

}  // namespace

bool parse_log(std::string_view text, std::vector<log_section>& sections, std::string& error) {
  std::vector<log_section> parsed;
  long long line_number = 0;
  std::size_t at = 0;
  // Holds line_number by reference, so the message names the line being read at the time of the
  // call.
  auto fail = [&](const std::string& what) {
    error = std::to_string(line_number) + ": " + what;
    return false;
  };
  if (text.empty()) {
    line_number = 1;
    return fail("not a log: the file is empty (a log begins with the line \"pass,max_error\")");
  }
  while (at < text.size()) {
    ++line_number;
    const std::size_t end = text.find('\n', at);
    std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    // A last line without a newline is read like the others, and a newline at the very end does
    // not begin another, empty line.
    at = end == std::string_view::npos ? text.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    // A second header directly after the first is accepted and leaves a section with no passes.
    if (line == header) {
      parsed.emplace_back();
      continue;
    }
    if (parsed.empty()) return fail("not a log: the first line must be \"pass,max_error\"");
    const std::size_t comma = line.find(',');
    if (comma == std::string_view::npos)
      return fail("not a log line: expected a pass number, a comma and the pass's error");
    long long pass = 0;
    double value = 0.0;
    if (!parse_pass(line.substr(0, comma), pass))
      return fail("the pass number is not a whole number from 1 on");
    if (!parse_error(line.substr(comma + 1), value)) return fail("the error is not a number from 0 on");
    log_section& section = parsed.back();
    // Equal numbers are refused too: after pass 5, both 5 and 4 fail. The comparison stays within
    // the section, so the next one may start from 1 again.
    if (!section.passes.empty() && pass <= section.passes.back())
      return fail("pass " + std::to_string(pass) + " follows pass " + std::to_string(section.passes.back()) +
                  ": the passes of a section must increase");
    section.passes.push_back(pass);
    section.errors.push_back(value);
  }
  sections = std::move(parsed);
  return true;
}

bool read_log(const std::string& path, std::vector<log_section>& sections, std::string& error) {
  const input_file file(path);
  if (!file.is_open()) {
    error = path + ": cannot open the log: " + open_failure(path);
    return false;
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(file.fd(), buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      error = path + ": could not read the log: " + std::strerror(errno);
      return false;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  if (!parse_log(text, sections, error)) {
    error = path + ":" + error;
    return false;
  }
  return true;
}

}  // namespace synova
