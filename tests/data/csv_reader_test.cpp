// The CSV reader against a table of ordinary, hostile and edge cases (quotes, embedded
// delimiters and line ends, CR LF, a byte-order mark, empty cells and lines, ragged rows), the
// delimiter found from the header, every case cut at every byte, and a million rows.
#include "data/csv_reader.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <sys/ioctl.h>

#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace synova::test {
namespace {

using rows = std::vector<std::vector<std::string>>;

struct read_result {
  std::vector<std::string> header;
  rows cells;
  std::vector<std::uint64_t> lines;  // each row's first line
  char delimiter = 0;
  std::string error;  // the data_error's message, or ""
};

// Reads the whole file from fd.
read_result read_from(int fd, char delimiter) {
  read_result result;
  try {
    csv_reader reader(fd, "t.csv", delimiter);
    result.header = reader.header();
    result.delimiter = reader.delimiter();
    while (reader.next_row()) {
      result.cells.emplace_back(reader.cells().begin(), reader.cells().end());
      result.lines.push_back(reader.line());
    }
  } catch (const data_error& error) {
    result.error = error.what();
  }
  return result;
}

read_result read_all(const temp_dir& dir, const std::string& bytes, char delimiter = 0) {
  dir.write("t.csv", bytes);
  const int fd = ::open(dir.file("t.csv").c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  read_result result = read_from(fd, delimiter);
  ::close(fd);
  return result;
}

// The same through a pipe that holds one byte at a time: every read the reader makes ends
// after one byte, so that each field, quote and line end is cut at every place it can be.
read_result read_byte_by_byte(const std::string& bytes, char delimiter = 0) {
  int ends[2];
  EXPECT_EQ(::pipe(ends), 0);
  std::thread writer([&bytes, fd = ends[1]] {
    for (const char c : bytes) {
      if (::write(fd, &c, 1) != 1) break;
      int waiting = 1;
      while (::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0) std::this_thread::yield();
    }
    ::close(fd);
  });
  read_result result = read_from(ends[0], delimiter);
  // A reader stopped by an error leaves bytes unread: they are taken, so that the writer ends.
  char rest[256];
  while (::read(ends[0], rest, sizeof rest) > 0) {
  }
  ::close(ends[0]);
  writer.join();
  return result;
}

struct csv_case {
  const char* comment;
  std::string bytes;
  char delimiter;  // given, or 0: found from the header
  std::vector<std::string> header;
  rows cells;
  std::vector<std::uint64_t> lines;
  char found;  // the delimiter used
};

static const csv_case cases[] = {
    {"plain", "a,b\n1,2\n3,4\n", 0, {"a", "b"}, {{"1", "2"}, {"3", "4"}}, {2, 3}, ','},
    {"no line end after the last row", "a,b\n1,2", 0, {"a", "b"}, {{"1", "2"}}, {2}, ','},
    {"CR LF", "a,b\r\n1,2\r\n3,4\r\n", 0, {"a", "b"}, {{"1", "2"}, {"3", "4"}}, {2, 3}, ','},
    {"CR alone ends a line", "a,b\r1,2\r3,4", 0, {"a", "b"}, {{"1", "2"}, {"3", "4"}}, {2, 3}, ','},
    {"a byte-order mark", "\xEF\xBB\xBF" "a;b\n1;2\n", 0, {"a", "b"}, {{"1", "2"}}, {2}, ';'},
    {"a byte-order mark alone is no header name", "\xEF\xBB\xBF\na,b\n1,2\n", 0, {"a", "b"}, {{"1", "2"}}, {3}, ','},
    {"a delimiter inside quotes", "name,x\n\"Smith, J\",1\n", 0, {"name", "x"}, {{"Smith, J", "1"}}, {2}, ','},
    {"doubled quotes", "a,b\n\"say \"\"hi\"\"\",\"\"\"\"\n", 0, {"a", "b"}, {{"say \"hi\"", "\""}}, {2}, ','},
    {"a line end inside quotes", "a,b\n\"two\nlines\",1\n2,3\n", 0, {"a", "b"}, {{"two\nlines", "1"}, {"2", "3"}},
     {2, 4}, ','},
    {"CR LF inside quotes is kept", "a,b\r\n\"x\r\ny\",1\r\n", 0, {"a", "b"}, {{"x\r\ny", "1"}}, {2}, ','},
    {"empty cells", "a,b,c\n,,\n1,,\n", 0, {"a", "b", "c"}, {{"", "", ""}, {"1", "", ""}}, {2, 3}, ','},
    {"empty quoted cells", "a,b\n\"\",\"\"\n", 0, {"a", "b"}, {{"", ""}}, {2}, ','},
    {"empty lines are skipped", "\n\na,b\n\n1,2\r\n\r\n\n3,4\n\n", 0, {"a", "b"}, {{"1", "2"}, {"3", "4"}}, {5, 8},
     ','},
    {"semicolons, a decimal comma stays text", "a;b;c\n1,5;2;3\n", 0, {"a", "b", "c"}, {{"1,5", "2", "3"}}, {2},
     ';'},
    {"tabs", "a\tb\n1\t2\n", 0, {"a", "b"}, {{"1", "2"}}, {2}, '\t'},
    {"a tie goes to the comma", "a,b;c\n1,2;3\n", 0, {"a", "b;c"}, {{"1", "2;3"}}, {2}, ','},
    {"delimiters in quoted names do not count", "\"a;b;c\",d\n1,2\n", 0, {"a;b;c", "d"}, {{"1", "2"}}, {2}, ','},
    {"a delimiter given", "a,b;c\n1,2;3\n", ';', {"a,b", "c"}, {{"1,2", "3"}}, {2}, ';'},
    {"a quote inside an unquoted cell is a character", "a,b\n5'3\",x\n", 0, {"a", "b"}, {{"5'3\"", "x"}}, {2},
     ','},
    {"blanks are part of a cell", "a , b\n 1 ,2 \n", 0, {"a ", " b"}, {{" 1 ", "2 "}}, {2}, ','},
    {"one column", "a\n1\n2\n", 0, {"a"}, {{"1"}, {"2"}}, {2, 3}, ','},
    {"a header alone", "a,b\n", 0, {"a", "b"}, {}, {}, ','},
    {"any bytes, a NUL among them", std::string("a,b\n\xC3\xA9,x\0y\n", 11), 0, {"a", "b"},
     {{"\xC3\xA9", std::string("x\0y", 3)}}, {2}, ','},
    {"duplicate and empty header names are the reader's to give", "a,a,\n1,2,3\n", 0, {"a", "a", ""},
     {{"1", "2", "3"}}, {2}, ','},
};

TEST(CsvReader, Cases) {
  temp_dir dir;
  for (const csv_case& c : cases) {
    SCOPED_TRACE(c.comment);
    const read_result r = read_all(dir, c.bytes, c.delimiter);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.header, c.header);
    EXPECT_EQ(r.cells, c.cells);
    EXPECT_EQ(r.lines, c.lines);
    EXPECT_EQ(r.delimiter, c.found);
    const read_result piecewise = read_byte_by_byte(c.bytes, c.delimiter);
    EXPECT_EQ(piecewise.error, "");
    EXPECT_EQ(piecewise.cells, c.cells);
    EXPECT_EQ(piecewise.lines, c.lines);
  }
}

struct error_case {
  const char* comment;
  std::string bytes;
  const char* message;
};

static const error_case errors[] = {
    {"an empty file", "", "t.csv: no header row (the file is empty)"},
    {"empty lines only", "\n\r\n\n", "t.csv: no header row (the file is empty)"},
    {"a byte-order mark only", "\xEF\xBB\xBF", "t.csv: no header row (the file is empty)"},
    {"a short row", "a,b,c\n1,2,3\n1,2\n", "t.csv: line 3, column \"c\": no cell (the row has 2 cells, the header 3)"},
    {"a long row", "a,b\n1,2,3\n", "t.csv: line 2: 3 cells, the header has 2"},
    {"a short row where the missing column has no name", "a,\n1\n",
     "t.csv: line 2, column 2: no cell (the row has 1 cells, the header 2)"},
    {"a quoted cell that never ends", "a,b\n1,\"open\n2,3\n", "t.csv: line 2, column \"b\": a quoted cell that never ends"},
    {"a quoted header name that never ends", "\"a,b\n1,2\n", "t.csv: line 1: a quoted cell that never ends"},
    {"text after a closing quote", "a,b\n1,2\n\"x\"y,1\n",
     "t.csv: line 3, column \"a\": text after the closing quote of a quoted cell"},
    {"the line of a cell after a line end in quotes", "a,b,c\n\"1\n\n\",\"2\"x,3\n",
     "t.csv: line 4, column \"b\": text after the closing quote of a quoted cell"},
    {"a name with control bytes is shown escaped", "\"a\tb\x01\",c\n\"x\"y,1\n",
     "t.csv: line 2, column \"a\\x09b\\x01\": text after the closing quote of a quoted cell"},
};

TEST(CsvReader, MalformedFilesAreNamedWithTheLineAndColumn) {
  temp_dir dir;
  for (const error_case& c : errors) {
    SCOPED_TRACE(c.comment);
    EXPECT_EQ(read_all(dir, c.bytes).error, c.message);
    EXPECT_EQ(read_byte_by_byte(c.bytes).error, c.message);
  }
}

TEST(CsvReader, WhereNamesTheLineEachCellStartsOn) {
  temp_dir dir;
  dir.write("t.csv", "id,text,x\n1,\"a\nb\",7\n");
  const int fd = ::open(dir.file("t.csv").c_str(), O_RDONLY);
  csv_reader reader(fd, "t.csv");
  ASSERT_TRUE(reader.next_row());
  EXPECT_EQ(reader.where(0), "t.csv: line 2, column \"id\"");
  EXPECT_EQ(reader.where(2), "t.csv: line 3, column \"x\"");
  EXPECT_FALSE(reader.next_row());
  ::close(fd);
}

TEST(CsvReader, DelimiterNames) {
  EXPECT_EQ(delimiter_named(","), ',');
  EXPECT_EQ(delimiter_named(";"), ';');
  EXPECT_EQ(delimiter_named("tab"), '\t');
  EXPECT_EQ(delimiter_named("\t"), '\t');
  EXPECT_EQ(delimiter_named("|"), 0);
  EXPECT_EQ(delimiter_named(",,"), 0);
  EXPECT_EQ(delimiter_named(""), 0);
}

// A header and quoted cells longer than the reader's 64 KiB chunks: its buffer grows.
TEST(CsvReader, CellsLongerThanAChunkReadWhole) {
  temp_dir dir;
  const std::string long_name(200000, 'n');
  const std::string long_text = std::string(65000, 'q') + "\"\"" + std::string(70000, ',') + "\r\n";
  const read_result r = read_all(dir, long_name + ",b\r\n\"" + long_text + "\",2\r\n3,4");
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.header, (std::vector<std::string>{long_name, "b"}));
  EXPECT_EQ(r.cells, (rows{{std::string(65000, 'q') + "\"" + std::string(70000, ',') + "\r\n", "2"}, {"3", "4"}}));
  EXPECT_EQ(r.lines, (std::vector<std::uint64_t>{2, 4}));
}

// A header that fills the first chunk after a byte-order mark: the reader moves the bytes up
// to find its end, and the header's semicolons, not the commas of the row after it, decide.
TEST(CsvReader, AHeaderPastTheFirstChunkAfterAByteOrderMark) {
  temp_dir dir;
  std::string header = "\xEF\xBB\xBF";
  int columns = 0;
  for (; header.size() < 65536 - 8; ++columns) header += (columns > 0 ? ";" : "") + std::string(6, static_cast<char>('a' + columns % 26));
  header += ";" + std::string(65536 - header.size() - 1, 'z');  // the line end at byte 65536
  ++columns;
  std::string row;
  for (int c = 0; c < columns; ++c) row += (c > 0 ? ";" : "") + std::string("1,2,3");
  const read_result r = read_all(dir, header + "\n" + row + "\n");
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.delimiter, ';');
  ASSERT_EQ(r.header.size(), static_cast<std::size_t>(columns));
  EXPECT_EQ(r.header.front(), "aaaaaa");
  ASSERT_EQ(r.cells.size(), 1u);
  EXPECT_EQ(r.cells[0].back(), "1,2,3");
}

// A row, the header included, may be longest_row bytes long and no longer, whatever holds it
// (a line end never met, a quoted cell that goes on); blank lines before a row are no part of it.
TEST(CsvReader, RowsLongerThanTheLimitAreRefusedAtTheirLine) {
  temp_dir dir;
  static const struct {
    const char* comment;
    std::string bytes;
    const char* error;
  } long_rows[] = {
      {"rows of exactly the limit", "aaaaaaaaa\n123456789\n\n\n\n\n\n\n\n\n\n\n\n123456789", ""},
      {"a header with no line end", "\n\r\n" + std::string(11, 'a'), "t.csv: line 3: a row longer than 10 bytes"},
      {"a header line end in quotes", "\"a\n" + std::string(10, 'a') + "\"\nb\n",
       "t.csv: line 1: a row longer than 10 bytes"},
      {"a long data row", "a,b\n1,2\n" + std::string(12, '3') + ",4\n", "t.csv: line 3: a row longer than 10 bytes"},
      {"a quoted cell that goes on", "a,b\n1,\"" + std::string(20, '\n'), "t.csv: line 2: a row longer than 10 bytes"},
  };
  for (const auto& c : long_rows) {
    SCOPED_TRACE(c.comment);
    dir.write("t.csv", c.bytes);
    const int fd = ::open(dir.file("t.csv").c_str(), O_RDONLY);
    std::string error;
    try {
      csv_reader reader(fd, "t.csv", 0, 10);
      while (reader.next_row()) {
      }
    } catch (const data_error& e) {
      error = e.what();
    }
    ::close(fd);
    EXPECT_EQ(error, c.error);
  }
}

TEST(CsvReader, AMillionRowsStreamThrough) {
  temp_dir dir;
  std::string bytes = "x,y,label\n";
  for (int i = 0; i < 1000000; ++i) {
    bytes += std::to_string(i % 977) + ".5," + std::to_string(i) + (i % 3 == 0 ? ",\"a, b\"\n" : ",c\n");
  }
  dir.write("big.csv", bytes);
  const int fd = ::open(dir.file("big.csv").c_str(), O_RDONLY);
  csv_reader reader(fd, "big.csv");
  long count = 0;
  long quoted = 0;
  std::uint64_t last_line = 0;
  while (reader.next_row()) {
    ++count;
    quoted += reader.cells()[2] == "a, b";
    last_line = reader.line();
  }
  ::close(fd);
  EXPECT_EQ(count, 1000000);
  EXPECT_EQ(quoted, 333334);
  EXPECT_EQ(last_line, 1000001u);
}

}  // namespace
}  // namespace synova::test
