// The CSV reader on arbitrary bytes: it must read what a plain parse of the whole text reads
// (the same header, rows, lines and errors, whatever its chunks cut), and rows it read, written
// back with every cell quoted, must read back the same.
// Input: one byte choosing the delimiter (given or found) and whether the text is put after
// nearly 64 KiB of empty lines, so that it straddles the reader's first chunk; then the file.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/csv_reader.hpp"
#include "fuzz/fuzz_support.hpp"

namespace synova::fuzz {
namespace {

struct table {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  std::vector<std::uint64_t> lines;
  char delimiter = 0;   // the one the reader used
  bool failed = false;  // a data_error (its text is the reader's own)
};

table read_with_reader(std::string_view text, char delimiter) {
  table t;
  const memory_file file(text);
  try {
    csv_reader reader(file.fd(), "f.csv", delimiter);
    t.header = reader.header();
    t.delimiter = reader.delimiter();
    while (reader.next_row()) {
      t.rows.emplace_back(reader.cells().begin(), reader.cells().end());
      t.lines.push_back(reader.line());
    }
  } catch (const data_error&) {
    t.failed = true;
  }
  return t;
}

bool line_end(char c) { return c == '\n' || c == '\r'; }

// The same grammar, byte by byte over the whole text: the oracle.
table read_plainly(std::string_view text, char delimiter) {
  table t;
  std::size_t at = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  if (delimiter == 0) {
    std::size_t start = at;
    while (start < text.size() && line_end(text[start])) ++start;
    if (start == text.size()) {
      t.failed = true;
      return t;
    }
    std::size_t end = start;
    for (bool quoted = false; end < text.size(); ++end) {
      if (text[end] == '"') quoted = !quoted;
      if (!quoted && line_end(text[end])) break;
    }
    delimiter = delimiter_of_header(text.substr(start, end - start));
  }
  std::uint64_t line = 1;
  bool first = true;
  while (true) {
    // Empty lines before a row.
    while (at < text.size() && line_end(text[at])) {
      if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
      ++at;
      ++line;
    }
    if (at == text.size()) {
      if (first) t.failed = true;
      return t;
    }
    const std::uint64_t row_line = line;
    std::vector<std::string> row;
    std::string field;
    bool row_done = false;
    while (!row_done) {
      field.clear();
      if (at < text.size() && text[at] == '"') {
        ++at;
        for (;;) {
          if (at == text.size()) {
            t.failed = true;
            return t;
          }
          const char c = text[at++];
          if (c == '"') {
            if (at < text.size() && text[at] == '"') {
              field += '"';
              ++at;
              continue;
            }
            break;
          }
          if (c == '\n' && !(at >= 2 && text[at - 2] == '\r')) ++line;
          if (c == '\r') ++line;
          field += c;
        }
        if (at < text.size() && text[at] != delimiter && !line_end(text[at])) {
          t.failed = true;
          return t;
        }
      } else {
        while (at < text.size() && text[at] != delimiter && !line_end(text[at])) field += text[at++];
      }
      row.push_back(field);
      if (at == text.size()) {
        row_done = true;
      } else if (text[at] == delimiter) {
        ++at;
      } else {
        if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
        ++at;
        ++line;
        row_done = true;
      }
    }
    if (first) {
      t.header = row;
      first = false;
      continue;
    }
    if (row.size() != t.header.size()) {
      t.failed = true;
      return t;
    }
    t.rows.push_back(row);
    t.lines.push_back(row_line);
  }
}

std::string quoted_csv(const table& t, char delimiter) {
  std::string text;
  auto add_row = [&](const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) text += delimiter;
      text += '"';
      for (const char c : cells[i]) text += c == '"' ? std::string("\"\"") : std::string(1, c);
      text += '"';
    }
    text += "\r\n";
  };
  add_row(t.header);
  for (const auto& row : t.rows) add_row(row);
  return text;
}

}  // namespace
}  // namespace synova::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace synova;
  using namespace synova::fuzz;
  if (size < 1) return 0;
  static const char delimiters[] = {0, ',', ';', '\t'};
  const char delimiter = delimiters[data[0] % 4];
  std::string text;
  if ((data[0] & 0x80) != 0) text.assign(65536 - 8 + (data[0] >> 2) % 16, '\n');
  text.append(reinterpret_cast<const char*>(data) + 1, size - 1);

  const table read = read_with_reader(text, delimiter);
  const table expected = read_plainly(text, delimiter);
  if (read.failed != expected.failed)
    finding(read.failed ? "refused a file the plain parse reads" : "read a file the plain parse refuses");
  if (read.failed) return 0;
  if (read.header != expected.header) finding("the header differs from the plain parse's");
  if (read.rows != expected.rows) finding("the rows differ from the plain parse's");
  if (read.lines != expected.lines) finding("the rows' lines differ from the plain parse's");

  // Quoted and written back with the delimiter it was read with, the table reads the same.
  const table again = read_with_reader(quoted_csv(read, read.delimiter), delimiter);
  if (again.failed || again.header != read.header || again.rows != read.rows)
    finding("the table written back reads differently");
  return 0;
}
