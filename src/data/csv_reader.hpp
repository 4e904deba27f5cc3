// A CSV file with a header row, read row by row from a file descriptor: fields, quoted fields
// (with delimiters, quotes and line ends inside), LF, CR LF or CR line ends, a UTF-8 byte-order
// mark, the delimiter comma, semicolon or tab given or found from the header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace synova {

// Bad data in a file the user gave: the message names the file and where in it
// ("iris.csv: line 7, column \"petal_width\": ...").
struct data_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A cell or name for a one-line message, in double quotes: control bytes as \xNN, a long text
// cut short.
std::string quoted_for_message(std::string_view text);

// The delimiters a file may use. A name for --delimiter: ",", ";", "tab" (or a tab itself);
// 0 for any other text.
char delimiter_named(std::string_view name);

// The delimiter a header line uses: the one of comma, semicolon and tab found most often
// outside quotes, comma when none is or on a tie, then semicolon.
char delimiter_of_header(std::string_view header_line);

// The longest row read, header or data, line ends inside quotes and all: far beyond any table
// a network takes, and short of what a file with no line end (a device, a stray binary) would
// make the program hold.
constexpr std::size_t longest_csv_row = std::size_t{64} << 20;

class csv_reader {
 public:
  // Reads the header row at once; fd stays the caller's. name is the file's name in messages.
  // delimiter 0: found from the header. Throws data_error when there is no header row or it
  // is malformed, or for a row longer than longest_row bytes.
  csv_reader(int fd, std::string name, char delimiter = 0, std::size_t longest_row = longest_csv_row);
  ~csv_reader();
  csv_reader(const csv_reader&) = delete;
  csv_reader& operator=(const csv_reader&) = delete;

  const std::string& name() const { return name_; }
  char delimiter() const { return delimiter_; }
  // The header's fields as they are in the file (unquoted), one per column.
  const std::vector<std::string>& header() const { return header_; }

  // Reads the next data row; false at the end of the file. Lines with nothing on them are
  // skipped. Throws data_error for a row of another width than the header, a quoted field
  // that never ends or has text after its closing quote, or a read error.
  bool next_row();

  // The row just read: one field per column, valid until the next call.
  std::span<const std::string_view> cells() const { return cells_; }
  // The line (from 1) on which each field starts, and the row's first line.
  std::uint64_t line_of(std::size_t column) const { return cell_lines_[column]; }
  std::uint64_t line() const { return cell_lines_.empty() ? line_ : cell_lines_.front(); }

  // "NAME: line L" and "NAME: line L, column \"C\"", for messages about the row just read.
  std::string where(std::size_t column) const;

 private:
  bool read_row();
  bool fill();
  void end_field();
  std::string column_label(std::size_t column) const;
  [[noreturn]] void fail_at(std::uint64_t line, std::size_t column, const std::string& what) const;
  [[noreturn]] void fail_too_long(std::uint64_t line) const;

  enum class state { field_start, unquoted, quoted, quote_in_quoted };

  int fd_;
  std::string name_;
  char delimiter_ = ',';
  std::size_t longest_row_;
  std::vector<std::string> header_;
  bool header_read_ = false;

  std::unique_ptr<char[]> buffer_;  // capacity_ bytes, the unread ones from begin_ to end_
  std::size_t capacity_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool at_eof_ = false;

  std::uint64_t line_ = 1;        // the line the next byte is on
  bool after_cr_ = false;         // the last byte was a CR: an LF now ends no further line
  std::uint64_t field_line_ = 1;  // the line the field being read starts on
  state state_ = state::field_start;

  std::string row_text_;                   // the row's fields, one after another, unquoted
  std::vector<std::size_t> field_ends_;    // where each field ends in row_text_
  std::vector<std::uint64_t> cell_lines_;  // the line each field starts on
  std::vector<std::string_view> cells_;
};

}  // namespace synova
