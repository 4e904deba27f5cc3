// The log reader: strict about the forms the log writer gives (a trailing CR is allowed, so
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

constexpr std::string_view old_header = "pass,max_error";
constexpr std::string_view header = "pass,max_error,mse,within";
constexpr std::string_view held_out_header = "pass,max_error,mse,within,val_max_error,val_mse,val_within";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A pass number: decimal digits only, from 1 on, within long long.
bool parse_pass(std::string_view field, long long& pass) {
  if (field.empty() || !is_digit(field.front())) return false;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), pass);
  return ec == std::errc() && end == field.data() + field.size() && pass >= 1;
}

// An error: a finite decimal number, not negative. No sign, hexadecimal, inf or nan.
bool parse_error(std::string_view field, double& error) {
  if (field.empty() || !(is_digit(field.front()) || field.front() == '.')) return false;
  const auto [end, ec] =
      std::from_chars(field.data(), field.data() + field.size(), error, std::chars_format::general);
  return ec == std::errc() && end == field.data() + field.size() && std::isfinite(error);
}

// A count of pairs: decimal digits only.
bool parse_count(std::string_view field, double& count) {
  long long whole = 0;
  if (field.empty() || !is_digit(field.front())) return false;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), whole);
  count = static_cast<double>(whole);
  return ec == std::errc() && end == field.data() + field.size();
}

// The columns after the pass, in order; the last field of a line runs to its end.
struct column {
  const char* name;
  bool count;
  std::vector<double> log_section::*values;
};
const column columns[] = {
    {"max_error", false, &log_section::errors},   {"mse", false, &log_section::mse},
    {"within", true, &log_section::within},        {"val_max_error", false, &log_section::val_errors},
    {"val_mse", false, &log_section::val_mse},     {"val_within", true, &log_section::val_within},
};

}  // namespace

const std::vector<double>* log_section::values(log_measure m, bool held_out) const {
  if (held_out && !validated) return nullptr;
  if (m != log_measure::max_error && !measured) return nullptr;
  switch (m) {
    case log_measure::max_error: return held_out ? &val_errors : &errors;
    case log_measure::mse: return held_out ? &val_mse : &mse;
    case log_measure::within: return held_out ? &val_within : &within;
  }
  return nullptr;
}

bool parse_log(std::string_view text, std::vector<log_section>& sections, std::string& error) {
  std::vector<log_section> parsed;
  long long line_number = 0;
  std::size_t at = 0;
  std::size_t fields = 0;  // of the current section's lines, the pass included
  auto fail = [&](const std::string& what) {
    error = std::to_string(line_number) + ": " + what;
    return false;
  };
  if (text.empty()) {
    line_number = 1;
    return fail("not a log: the file is empty (a log begins with its header, \"" + std::string(header) + "\")");
  }
  while (at < text.size()) {
    ++line_number;
    const std::size_t end = text.find('\n', at);
    std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end == std::string_view::npos ? text.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    if (line == old_header || line == header || line == held_out_header) {
      log_section& section = parsed.emplace_back();
      section.measured = line != old_header;
      section.validated = line == held_out_header;
      fields = line == old_header ? 2 : line == header ? 4 : 7;
      continue;
    }
    if (parsed.empty()) return fail("not a log: the first line must be a log's header");
    log_section& section = parsed.back();
    const std::size_t comma = line.find(',');
    if (comma == std::string_view::npos)
      return fail("not a log line: expected a pass number, a comma and the pass's error");
    long long pass = 0;
    if (!parse_pass(line.substr(0, comma), pass)) return fail("the pass number is not a whole number from 1 on");
    double values[6];
    std::string_view rest = line.substr(comma + 1);
    for (std::size_t c = 0; c + 1 < fields; ++c) {
      const bool last = c + 2 == fields;
      const std::size_t next = last ? std::string_view::npos : rest.find(',');
      if (!last && next == std::string_view::npos)
        return fail("not a log line: expected " + std::to_string(fields) + " fields, as the section's header");
      const std::string_view field = rest.substr(0, next);
      if (columns[c].count ? !parse_count(field, values[c]) : !parse_error(field, values[c]))
        return fail(std::string("the ") + columns[c].name + " is not a" + (columns[c].count ? " whole" : "") +
                    " number from 0 on");
      if (!last) rest.remove_prefix(next + 1);
    }
    if (!section.passes.empty() && pass <= section.passes.back())
      return fail("pass " + std::to_string(pass) + " follows pass " + std::to_string(section.passes.back()) +
                  ": the passes of a section must increase");
    section.passes.push_back(pass);
    for (std::size_t c = 0; c + 1 < fields; ++c) (section.*columns[c].values).push_back(values[c]);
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
