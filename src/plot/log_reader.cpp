// The log reader: strict about the form the log writer gives (a trailing CR and a byte-order
// mark at the start are allowed, so that a log edited on another system still reads), since a
// curve drawn from a misread file would mislead. A file is judged line by line as it is read,
// so that one that is no log (/dev/zero) is refused at once.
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

constexpr std::string_view header = "pass,max_error";
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
// Far beyond any line the log writer gives ("%f" of the largest float is 46 bytes).
constexpr std::size_t longest_line = 4096;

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

    if (line == header) {
      parsed_.emplace_back();
      return true;
    }
    if (parsed_.empty()) return fail("not a log: the first line must be \"pass,max_error\"");
    const std::size_t comma = line.find(',');
    if (comma == std::string_view::npos)
      return fail("not a log line: expected a pass number, a comma and the pass's error");
    long long pass = 0;
    double value = 0.0;
    if (!parse_pass(line.substr(0, comma), pass)) return fail("the pass number is not a whole number from 1 on");
    if (!parse_error(line.substr(comma + 1), value)) return fail("the error is not a number from 0 on");
    log_section& section = parsed_.back();
    if (!section.passes.empty() && pass <= section.passes.back())
      return fail("pass " + std::to_string(pass) + " follows pass " + std::to_string(section.passes.back()) +
                  ": the passes of a section must increase");
    section.passes.push_back(pass);
    section.errors.push_back(value);
    return true;
  }

  // A line that has gone on for longer than any log line without ending: judged as it stands,
  // and refused for its length if its start could begin one.
  bool take_too_long(std::string_view start) {
    if (!take(start)) return false;
    return fail_at(line_number_, "a line longer than any log line (more than " + std::to_string(longest_line) +
                                     " bytes)");
  }

  // The end of the text; false when it held nothing.
  bool end() {
    if (line_number_ == 0) return fail_at(1, "not a log: the file is empty (a log begins with the line \"pass,max_error\")");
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
  long long line_number_ = 0;
  std::string error_;
};

}  // namespace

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
  for (;;) {
    const ssize_t got = ::read(file.fd(), buffer, sizeof buffer);
    if (got == 0) break;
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
