// The log reader: strict about the forms the log writer gives (a trailing CR and a byte-order
// mark at the start are allowed, so that a log edited on another system still reads), since a
// curve drawn from a misread file would mislead. A file is judged line by line as it is read,
// so that one that is no log (/dev/zero) is refused at once.
#include "plot/log_reader.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>

#include "files/input_file.hpp"

namespace synova {

namespace {

constexpr std::string_view old_header = "pass,max_error";
constexpr std::string_view header = "pass,max_error,mse,within";
constexpr std::string_view held_out_header = "pass,max_error,mse,within,val_max_error,val_mse,val_within";
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
// Far beyond any line the log writer gives (a few hundred bytes with every column).
constexpr std::size_t longest_line = 4096;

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
  if (field.empty() || !(is_digit(field.front()) || field.front() == '.')) return false;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), error, std::chars_format::general);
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
    {"max_error", false, &log_section::errors}, {"mse", false, &log_section::mse},
    {"within", true, &log_section::within},     {"val_max_error", false, &log_section::val_errors},
    {"val_mse", false, &log_section::val_mse},  {"val_within", true, &log_section::val_within},
};

// The lines of a log, judged one by one as they come.
class log_lines {
 public:
  // One line, without its line end; false, with the error, when it is no line of a log.
  bool take(std::string_view line) {
    ++line_number_;
    // An editor's byte-order mark where the file begins; a trailing CR, so that a log edited on
    // another system still reads.
    if (line_number_ == 1 && line.starts_with(byte_order_mark)) line.remove_prefix(byte_order_mark.size());
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    if (line == old_header || line == header || line == held_out_header) {
      log_section& section = parsed_.emplace_back();
      section.measured = line != old_header;
      section.validated = line == held_out_header;
      fields_ = line == old_header ? 2 : line == header ? 4 : 7;
      return true;
    }
    if (parsed_.empty()) return fail("not a log: the first line must be a log's header");
    log_section& section = parsed_.back();
    const std::size_t comma = line.find(',');
    if (comma == std::string_view::npos)
      return fail("not a log line: expected " + std::to_string(fields_) + " fields, as the section's header");
    long long pass = 0;
    if (!parse_pass(line.substr(0, comma), pass)) return fail("the pass number is not a whole number from 1 on");
    double values[6];
    std::string_view rest = line.substr(comma + 1);
    for (std::size_t c = 0; c + 1 < fields_; ++c) {
      const bool last = c + 2 == fields_;
      const std::size_t next = last ? std::string_view::npos : rest.find(',');
      if (!last && next == std::string_view::npos)
        return fail("not a log line: expected " + std::to_string(fields_) + " fields, as the section's header");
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
    for (std::size_t c = 0; c + 1 < fields_; ++c) (section.*columns[c].values).push_back(values[c]);
    return true;
  }

  // A line that has gone on for longer than any log line without ending: judged as it stands,
  // and refused for its length if its start could begin one.
  bool take_too_long(std::string_view start) {
    if (!take(start)) return false;
    return fail_at(line_number_,
                   "a line longer than any log line (more than " + std::to_string(longest_line) + " bytes)");
  }

  // The end of the text; false when it held nothing.
  bool end() {
    if (line_number_ == 0)
      return fail_at(1, "not a log: the file is empty (a log begins with its header, \"" + std::string(header) + "\")");
    return true;
  }

  std::vector<log_section>& sections() { return parsed_; }
  const std::string& error() const { return error_; }

 private:
  bool fail(const std::string& what) { return fail_at(line_number_, what); }
  bool fail_at(long long line, const std::string& what) {
    error_ = std::to_string(line) + ": " + what;
    return false;
  }

  std::vector<log_section> parsed_;
  std::size_t fields_ = 0;  // of the current section's lines, the pass included
  long long line_number_ = 0;
  std::string error_;
};

}  // namespace

const std::vector<double>* log_section::values(log_measure m, bool held_out) const {
  if (held_out && !validated) return nullptr;
  if (m != log_measure::max_error && !measured) return nullptr;
  switch (m) {
    case log_measure::max_error:
      return held_out ? &val_errors : &errors;
    case log_measure::mse:
      return held_out ? &val_mse : &mse;
    case log_measure::within:
      return held_out ? &val_within : &within;
  }
  return nullptr;
}

bool parse_log(std::string_view text, std::vector<log_section>& sections, std::string& error) {
  log_lines lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end == std::string_view::npos ? text.size() : end + 1;
    if (!lines.take(line)) {
      error = lines.error();
      return false;
    }
  }
  if (!lines.end()) {
    error = lines.error();
    return false;
  }
  sections = std::move(lines.sections());
  return true;
}

bool read_log(const std::string& path, std::vector<log_section>& sections, std::string& error) {
  const input_file file(path);
  if (!file.is_open()) {
    error = path + ": cannot open the log: " + open_failure(path);
    return false;
  }
  log_lines lines;
  // The bytes of a line not yet ended.
  std::string partial;
  char buffer[65536];
  const auto fail = [&] {
    error = path + ":" + lines.error();
    return false;
  };
  // A running log's writer may be copying a line in as the file ends; a regular file that ends
  // inside a line is read again a few times before its last line is taken as it stands.
  struct stat status {};
  const bool regular = ::fstat(file.fd(), &status) == 0 && S_ISREG(status.st_mode);
  int looks_left = regular ? 20 : 0;
  for (;;) {
    const ssize_t got = ::read(file.fd(), buffer, sizeof buffer);
    if (got == 0) {
      if (partial.empty() || looks_left-- == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (got < 0) {
      if (errno == EINTR) continue;
      error = path + ": could not read the log: " + std::strerror(errno);
      return false;
    }
    std::string_view chunk(buffer, static_cast<std::size_t>(got));
    for (std::size_t end = chunk.find('\n'); end != std::string_view::npos; end = chunk.find('\n')) {
      if (partial.empty()) {
        if (!lines.take(chunk.substr(0, end))) return fail();
      } else {
        partial.append(chunk.substr(0, end));
        if (!lines.take(partial)) return fail();
        partial.clear();
      }
      chunk.remove_prefix(end + 1);
    }
    partial.append(chunk);
    if (partial.size() > longest_line && !lines.take_too_long(partial)) return fail();
  }
  if (!partial.empty() && !lines.take(partial)) return fail();
  if (!lines.end()) return fail();
  sections = std::move(lines.sections());
  return true;
}

}  // namespace synova
