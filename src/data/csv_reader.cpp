// The CSV reader: a state machine over the bytes (field start, unquoted field, quoted field,
// quote in a quoted field), fed from 64 KiB chunks. A row's fields are unquoted into one buffer;
// runs of ordinary bytes are copied at once.
#include "data/csv_reader.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace synova {

namespace {

// Reads CSV rows from a file descriptor. The constructor skips a UTF-8 byte order mark, scans
// ahead for the header line to settle the delimiter, then parses that line with read_row, as
// next_row does for the rows after it. fill supplies bytes between begin_ and end_; read_row
// consumes them, leaving the unquoted text in row_text_ and each field's end in field_ends_, from
// which next_row cuts the cells once their number matches the header. Bad input and read errors
// throw data_error, with the file's name in the message.
constexpr std::size_t chunk_size = 64 * 1024;

bool is_line_end(char c) { return c == '\n' || c == '\r'; }

// The limit of 60 counts input bytes, so escapes can make the result longer. A tab becomes \x09.
// Bytes from 0x80 up pass unchanged, which keeps UTF-8 text readable; without the unsigned cast
// they could be negative and be taken for control bytes.
std::string printable(std::string_view text) {
  constexpr std::size_t longest = 60;
  std::string out;
  for (std::size_t i = 0; i < text.size() && i < longest; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) {
      static const char digits[] = "0123456789ABCDEF";
      out += "\\x";
      out += digits[byte >> 4];
      out += digits[byte & 15];
    } else {
      out += text[i];
    }
  }
  if (text.size() > longest) out += "...";
  return out;
}

}  // namespace

std::string quoted_for_message(std::string_view text) {
  std::string out(1, '"');
  out += printable(text);
  out += '"';
  return out;
}

// Gives 0 for an unknown name. The constructor takes a delimiter of 0 as a request to detect one,
// so a caller has to tell the two apart.
char delimiter_named(std::string_view name) {
  if (name == "," || name == ";" || name == "\t") return name.front();
  if (name == "tab") return '\t';
  return 0;
}

// Delimiters inside quotes do not count; a doubled quote flips the flag twice and changes nothing.
// A comma wins its ties and a semicolon beats a tab: "a;b;c,d" has two semicolons to one comma and
// gives ';', while "a;b,c" gives ','.
char delimiter_of_header(std::string_view header_line) {
  std::size_t commas = 0, semicolons = 0, tabs = 0;
  bool quoted = false;
  for (const char c : header_line) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    commas += c == ',';
    semicolons += c == ';';
    tabs += c == '\t';
  }
  if (semicolons > commas && semicolons >= tabs) return ';';
  if (tabs > commas && tabs > semicolons) return '\t';
  return ',';
}

csv_reader::csv_reader(int fd, std::string name, char delimiter, std::size_t longest_row)
    : fd_(fd),
      name_(std::move(name)),
      longest_row_(longest_row),
      buffer_(std::make_unique_for_overwrite<char[]>(chunk_size)),
      capacity_(chunk_size) {
  // One read may bring fewer than three bytes, from a pipe for instance, so reading goes on until
  // the mark can be compared or the input ends.
  while (end_ < 3 && fill()) {
  }
  if (end_ >= 3 && std::memcmp(buffer_.get(), "\xEF\xBB\xBF", 3) == 0) begin_ = 3;
  // The header line whole in the buffer (past any empty lines before it), so that its
  // delimiter can be found before it is read.
  std::size_t scanned = begin_;
  bool quoted = false;
  std::size_t start = std::string::npos;
  std::size_t line_end = std::string::npos;
  std::uint64_t header_line = 1;
  bool after_cr = false;
  while (line_end == std::string::npos) {
    for (; scanned < end_; ++scanned) {
      const char c = buffer_[scanned];
      if (start == std::string::npos) {
        if (is_line_end(c)) {
          if (c == '\r' || !after_cr) ++header_line;
          after_cr = c == '\r';
          continue;
        }
        start = scanned;
      }
      if (c == '"') quoted = !quoted;
      if (!quoted && is_line_end(c)) {
        line_end = scanned;
        break;
      }
    }
    if (line_end != std::string::npos) break;
    if (start != std::string::npos && end_ - start > longest_row_) fail_too_long(header_line);
    // fill() may move the unread bytes to the front of the buffer: the places found move too.
    const std::size_t was = begin_;
    if (!fill()) break;
    const std::size_t moved = was - begin_;
    scanned -= moved;
    if (start != std::string::npos) start -= moved;
  }
  if (start == std::string::npos) throw data_error(name_ + ": no header row (the file is empty)");
  delimiter_ = delimiter != 0
                   ? delimiter
                   : delimiter_of_header(std::string_view(buffer_.get() + start, std::min(line_end, end_) - start));
  // The scan above left begin_ before the header, so read_row meets the same bytes again, blank
  // lines included, and counts the lines itself.
  read_row();
  for (std::size_t i = 0; i < field_ends_.size(); ++i) {
    const std::size_t from = i == 0 ? 0 : field_ends_[i - 1];
    header_.push_back(row_text_.substr(from, field_ends_[i] - from));
  }
  // Until this is set column_label returns nothing, so errors within the header row name the line
  // alone.
  header_read_ = true;
}

csv_reader::~csv_reader() = default;

// Adds at least one byte and returns true, or returns false at the end of input. Unread bytes are
// kept but may move, so offsets into the buffer taken before the call can be stale.
bool csv_reader::fill() {
  if (at_eof_) return false;
  if (begin_ == end_) {
    begin_ = 0;
    end_ = 0;
  }
  if (end_ == capacity_) {
    if (begin_ > 0) {
      std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    } else {
      // Reached when unread bytes fill the buffer from its start, as with a header longer than a
      // chunk. read_row calls fill with the buffer used up, so its rows do not make it grow.
      auto larger = std::make_unique_for_overwrite<char[]>(capacity_ * 2);
      std::memcpy(larger.get(), buffer_.get(), end_);
      buffer_ = std::move(larger);
      capacity_ *= 2;
    }
  }
  for (;;) {
    const ssize_t got = ::read(fd_, buffer_.get() + end_, capacity_ - end_);
    if (got > 0) {
      end_ += static_cast<std::size_t>(got);
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    at_eof_ = true;
    if (got < 0) throw data_error(name_ + ": could not be read: " + std::generic_category().message(errno));
    return false;
  }
}

// Both vectors grow together, so field_ends_.size() is also the index of the field being read. An
// empty field repeats the end before it.
void csv_reader::end_field() {
  field_ends_.push_back(row_text_.size());
  cell_lines_.push_back(field_line_);
}

std::string csv_reader::column_label(std::size_t column) const {
  if (!header_read_ || column >= header_.size()) return "";
  if (header_[column].empty()) return ", column " + std::to_string(column + 1);
  return ", column " + quoted_for_message(header_[column]);
}

std::string csv_reader::where(std::size_t column) const {
  const std::uint64_t at = column < cell_lines_.size() ? cell_lines_[column] : line();
  return name_ + ": line " + std::to_string(at) + column_label(column);
}

void csv_reader::fail_at(std::uint64_t line, std::size_t column, const std::string& what) const {
  throw data_error(name_ + ": line " + std::to_string(line) + column_label(column) + ": " + what);
}

void csv_reader::fail_too_long(std::uint64_t line) const {
  throw data_error(name_ + ": line " + std::to_string(line) + ": a row longer than " + std::to_string(longest_row_) +
                   " bytes");
}

// One row into row_text_ and field_ends_; false at the end of the file with no row begun.
bool csv_reader::read_row() {
  row_text_.clear();
  field_ends_.clear();
  cell_lines_.clear();
  state_ = state::field_start;
  bool row_started = false;
  std::uint64_t quote_line = line_;  // where the quoted field being read opened
  std::uint64_t row_line = line_;
  std::size_t row_bytes = 0;  // of this row so far, blank lines before it not counted
  for (;;) {
    // Counts raw bytes, quotes and delimiters included. A run copied at once is added whole, so
    // the count can pass the limit before this test sees it.
    if (row_bytes > longest_row_) fail_too_long(row_line);
    if (begin_ == end_ && !fill()) {
      if (state_ == state::quoted) fail_at(quote_line, field_ends_.size(), "a quoted cell that never ends");
      if (!row_started) return false;
      // The last row needs no line end: "a,b" gives two cells, and "a," gives "a" and an empty
      // one.
      end_field();
      return true;
    }
    const char c = buffer_[begin_++];
    ++row_bytes;
    const std::uint64_t line_of_byte = line_;
    if (c == '\n') {
      // CR LF counts as one line. after_cr_ outlives the call, because the CR ends one row and its
      // LF is met by the next read_row.
      if (!after_cr_) ++line_;
      after_cr_ = false;
    } else {
      after_cr_ = c == '\r';
      if (after_cr_) ++line_;
    }
    switch (state_) {
      case state::field_start:
        if (is_line_end(c)) {
          if (!row_started) {  // an empty line, or the LF of a CR LF
            row_bytes = 0;
            continue;
          }
          end_field();
          return true;
        }
        if (!row_started) field_line_ = row_line = line_of_byte;
        row_started = true;
        if (c == delimiter_) {
          end_field();
          field_line_ = line_;
        } else if (c == '"') {
          // A quote opens a quoted cell only as the first byte of a field; later in an unquoted
          // one it is ordinary text.
          quote_line = line_of_byte;
          state_ = state::quoted;
        } else {
          row_text_ += c;
          state_ = state::unquoted;
        }
        continue;
      case state::unquoted: {
        if (c == delimiter_) {
          end_field();
          field_line_ = line_;
          state_ = state::field_start;
          continue;
        }
        if (is_line_end(c)) {
          end_field();
          return true;
        }
        // The rest of the run of ordinary bytes at once.
        std::size_t run = begin_;
        while (run < end_ && buffer_[run] != delimiter_ && !is_line_end(buffer_[run])) ++run;
        row_text_ += c;
        row_text_.append(buffer_.get() + begin_, run - begin_);
        row_bytes += run - begin_;
        begin_ = run;
        continue;
      }
      case state::quoted: {
        if (c == '"') {
          // Only the next byte tells a closing quote from a doubled one, and it may lie in the
          // next chunk, so the state carries the question over: "a""b" yields a"b.
          state_ = state::quote_in_quoted;
          continue;
        }
        std::size_t run = begin_;
        // No run is taken after a line end: after_cr_ would stay set past the copied bytes, and a
        // later LF would go uncounted.
        if (!is_line_end(c))
          while (run < end_ && buffer_[run] != '"' && !is_line_end(buffer_[run])) ++run;
        row_text_ += c;
        row_text_.append(buffer_.get() + begin_, run - begin_);
        row_bytes += run - begin_;
        begin_ = run;
        continue;
      }
      case state::quote_in_quoted:
        if (c == '"') {
          row_text_ += '"';
          state_ = state::quoted;
        } else if (c == delimiter_) {
          end_field();
          field_line_ = line_;
          state_ = state::field_start;
        } else if (is_line_end(c)) {
          end_field();
          return true;
        } else {
          fail_at(line_of_byte, field_ends_.size(), "text after the closing quote of a quoted cell");
        }
        continue;
    }
  }
}

bool csv_reader::next_row() {
  if (!read_row()) return false;
  const std::size_t width = header_.size();
  if (field_ends_.size() < width) {
    // The column passed is the first one missing: two cells under a header of three name the third
    // column.
    fail_at(line(), field_ends_.size(),
            "no cell (the row has " + std::to_string(field_ends_.size()) + " cells, the header " +
                std::to_string(width) + ")");
  }
  if (field_ends_.size() > width) {
    throw data_error(name_ + ": line " + std::to_string(line()) + ": " + std::to_string(field_ends_.size()) +
                     " cells, the header has " + std::to_string(width));
  }
  cells_.clear();
  std::size_t start = 0;
  for (const std::size_t end : field_ends_) {
    // Pointers into row_text_ are taken only now that the row is whole, since the string may
    // reallocate while it grows. For "ab,c" the text is "abc" with ends 2 and 3, giving "ab" and
    // "c".
    cells_.emplace_back(row_text_.data() + start, end - start);
    start = end;
  }
  return true;
}

}  // namespace synova
