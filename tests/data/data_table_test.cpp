// A CSV file's columns chosen by name or number, its cells as numbers or class names, the
// errors that name the cell, and a million rows held in flat blocks.
#include "data/data_table.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/e2e.hpp"
#include "support/temp_dir.hpp"

namespace synova::test {
namespace {

using names = std::vector<std::string>;

// A reader over the text, as a file t.csv, kept open with it.
class csv_fixture {
 public:
  csv_fixture(const temp_dir& dir, const std::string& text) {
    dir.write("t.csv", text);
    fd_ = ::open(dir.file("t.csv").c_str(), O_RDONLY);
  }
  ~csv_fixture() { ::close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The table of the text with these targets and inputs, or the error's message.
struct table_or_error {
  std::optional<data_table> table;
  std::string error;
};

table_or_error table_of(const temp_dir& dir, const std::string& text, const names& targets,
                        const std::optional<names>& inputs = std::nullopt, const names& classes = {}) {
  const csv_fixture file(dir, text);
  table_or_error result;
  try {
    csv_reader reader(file.fd(), "t.csv");
    table_columns columns = choose_columns(reader, targets, inputs);
    force_classes(reader, columns, classes);
    result.table = read_data_table(reader, columns);
  } catch (const data_error& error) {
    result.error = error.what();
  }
  return result;
}

TEST(DataTable, ColumnsByNameOrNumberAndTheInputsByDefault) {
  temp_dir dir;
  const std::string text = "id,a,b,kind\n1,0.5,-2,x\n2, 1e3 ,+.25,y\n";
  const table_or_error all = table_of(dir, text, {"kind"});
  ASSERT_EQ(all.error, "");
  EXPECT_EQ(all.table->input_names, (names{"id", "a", "b"}));
  EXPECT_EQ(all.table->rows, 2u);
  EXPECT_EQ(all.table->inputs, (std::vector<float>{1, 0.5f, -2, 2, 1000, 0.25f}));
  // By number from 1, in the order given; a name that is a number is a name first.
  const table_or_error some = table_of(dir, "3,a,b\n10,20,30\n", {"3"}, names{"3", "a"});
  EXPECT_EQ(some.error, "t.csv: column \"3\" is chosen twice");
  const table_or_error numbered = table_of(dir, text, {"4"}, names{"3", "2"});
  ASSERT_EQ(numbered.error, "");
  EXPECT_EQ(numbered.table->input_names, (names{"b", "a"}));
  EXPECT_EQ(numbered.table->inputs, (std::vector<float>{-2, 0.5f, 0.25f, 1000}));
  EXPECT_EQ(numbered.table->targets[0].name, "kind");
}

TEST(DataTable, TargetsAreClassesWhenACellIsNoNumber) {
  temp_dir dir;
  // Byte order: capitals before small letters, "10" before "9", UTF-8 after ASCII; a number
  // in a column of names is a name.
  const table_or_error t =
      table_of(dir, "x,c,v\n1,b,1.5\n2,B,2\n3,\xC3\xA9,-3\n4,9,4\n5,10,5\n6,b,6\n", {"c", "v"});
  ASSERT_EQ(t.error, "");
  const target_values& c = t.table->targets[0];
  EXPECT_TRUE(c.classes);
  EXPECT_EQ(c.class_names, (names{"10", "9", "B", "b", "\xC3\xA9"}));
  EXPECT_EQ(c.class_of_row, (std::vector<std::uint32_t>{3, 2, 4, 1, 0, 3}));
  EXPECT_EQ(c.class_sizes, (std::vector<std::size_t>{1, 1, 1, 2, 1}));
  const target_values& v = t.table->targets[1];
  EXPECT_FALSE(v.classes);
  EXPECT_EQ(v.numbers, (std::vector<float>{1.5f, 2, -3, 4, 5, 6}));
  // One row, one class.
  const table_or_error one = table_of(dir, "x,c\n1, only \n", {"c"});
  ASSERT_EQ(one.error, "");
  EXPECT_EQ(one.table->targets[0].class_names, names{"only"});
}

TEST(DataTable, TargetsForcedToBeClassesAreNamedByTheirCellsText) {
  temp_dir dir;
  // Classes coded as numbers: each text is a name of its own ("1" and "1.0" too), in byte order.
  const std::string text = "x,k,v\n1,0,1\n2,2,2\n3,10,3\n4, 1 ,4\n5,1.0,5\n6,2,6\n";
  for (const char* forced : {"k", "2"}) {
    SCOPED_TRACE(forced);
    const table_or_error t = table_of(dir, text, {"k", "v"}, std::nullopt, {forced});
    ASSERT_EQ(t.error, "");
    const target_values& k = t.table->targets[0];
    EXPECT_TRUE(k.classes);
    EXPECT_EQ(k.class_names, (names{"0", "1", "1.0", "10", "2"}));
    EXPECT_EQ(k.class_of_row, (std::vector<std::uint32_t>{0, 4, 3, 1, 2, 4}));
    EXPECT_FALSE(t.table->targets[1].classes);
  }
  // Unforced, the same column is numbers.
  EXPECT_FALSE(table_of(dir, text, {"k", "v"}).table->targets[0].classes);
  EXPECT_EQ(table_of(dir, text, {"k"}, std::nullopt, {"x"}).error,
            "t.csv: column \"x\" is to be classes, but it is no target");
  EXPECT_EQ(table_of(dir, text, {"k"}, std::nullopt, {"y"}).error, "t.csv: no column \"y\"");
}

struct error_case {
  const char* comment;
  std::string text;
  names targets;
  std::optional<names> inputs;
  const char* message;
};

static const error_case errors[] = {
    {"no such column", "a,b\n1,2\n", {"c"}, std::nullopt, "t.csv: no column \"c\""},
    {"a number beyond the columns", "a,b\n1,2\n", {"3"}, std::nullopt, "t.csv: no column \"3\""},
    {"a target among the inputs", "a,b\n1,2\n", {"b"}, names{"a", "b"}, "t.csv: column \"b\" is chosen twice"},
    {"no inputs left", "a\n1\n", {"a"}, std::nullopt, "t.csv: no input columns beside the targets"},
    {"an input without a name", "a,,c\n1,2,3\n", {"c"}, std::nullopt,
     "t.csv: line 1, column 2: the column has no name in the header"},
    {"two columns of one name", "a,b,a\n1,2,3\n", {"b"}, std::nullopt,
     "t.csv: line 1: the name \"a\" is that of columns 1 and 3"},
    {"an empty input cell", "a,b\n1,x\n,y\n", {"b"}, std::nullopt, "t.csv: line 3, column \"a\": the cell is empty"},
    {"a blank input cell", "a,b\n  ,y\n", {"b"}, std::nullopt, "t.csv: line 2, column \"a\": the cell is empty"},
    {"an empty target cell", "a,b\n1,x\n2,\n", {"b"}, std::nullopt, "t.csv: line 3, column \"b\": the cell is empty"},
    {"a name in an input column", "a,b\n1,x\nfoo,y\n", {"b"}, std::nullopt,
     "t.csv: line 3, column \"a\": \"foo\" is not a number"},
    {"a decimal comma", "a;b\n1,5;x\n", {"b"}, std::nullopt, "t.csv: line 2, column \"a\": \"1,5\" is not a number"},
    {"text after a number", "a,b\n1e,x\n", {"b"}, std::nullopt, "t.csv: line 2, column \"a\": \"1e\" is not a number"},
    {"no infinity", "a,b\ninf,x\n", {"b"}, std::nullopt, "t.csv: line 2, column \"a\": \"inf\" is not a number"},
    {"a number beyond the floats", "a,b\n1e39,x\n", {"b"}, std::nullopt,
     "t.csv: line 2, column \"a\": \"1e39\" is beyond the range of the program's numbers"},
    {"a target beyond the floats", "a,b\n1,-1e39\n", {"b"}, std::nullopt,
     "t.csv: line 2, column \"b\": \"-1e39\" is beyond the range of the program's numbers"},
    {"a ragged row", "a,b\n1,x\n2\n", {"b"}, std::nullopt,
     "t.csv: line 3, column \"b\": no cell (the row has 1 cells, the header 2)"},
    {"no rows", "a,b\n\n", {"b"}, std::nullopt, "t.csv: no rows after the header"},
};

TEST(DataTable, BadCellsAndColumnsAreNamed) {
  temp_dir dir;
  for (const error_case& c : errors) {
    SCOPED_TRACE(c.comment);
    EXPECT_EQ(table_of(dir, c.text, c.targets, c.inputs).error, c.message);
  }
}

TEST(DataTable, AClassColumnHasAtMostAsManyClassesAsANetworkHasOutputs) {
  temp_dir dir;
  std::string names_text = "x,c\n";
  for (std::size_t k = 0; k <= most_outputs; ++k) names_text += "1,n" + std::to_string(k) + "\n";
  EXPECT_EQ(table_of(dir, names_text, {"c"}).error,
            "t.csv: line 32769, column \"c\": more than 32767 classes in the column");
  // As many distinct numbers, then a name: too many to be classes, and no number column.
  std::string numbers_text = "x,c\n";
  for (std::size_t k = 0; k <= most_outputs; ++k) numbers_text += "1," + std::to_string(k) + "\n";
  const table_or_error numbers = table_of(dir, numbers_text, {"c"});
  ASSERT_EQ(numbers.error, "");
  EXPECT_EQ(numbers.table->targets[0].numbers.size(), most_outputs + 1);
  EXPECT_EQ(table_of(dir, numbers_text, {"c"}, std::nullopt, {"c"}).error,
            "t.csv: line 32769, column \"c\": more than 32767 classes in the column");
  EXPECT_EQ(table_of(dir, numbers_text + "1,x\n", {"c"}).error,
            "t.csv: line 32770, column \"c\": \"x\" is no number, and the column has more than 32767 distinct values "
            "to be classes");
}

// Resident memory now, in bytes.
std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  std::size_t resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// A million rows of four inputs and a class take about their values' room: nothing is kept
// per cell but a float, per row but a class number.
TEST(DataTable, AMillionRowsInFlatBlocks) {
  // AddressSanitizer keeps freed blocks from the system for a while: the memory is not the table's.
  if (address_sanitizer_build) GTEST_SKIP() << "resident memory is not measured under AddressSanitizer";
  temp_dir dir;
  constexpr std::size_t rows = 1000000;
  {
    std::ofstream out(dir.file("big.csv"));
    out << "a,b,c,d,kind\n";
    for (std::size_t r = 0; r < rows; ++r)
      out << r % 1000 << ".25," << r << ",-" << r % 7 << ",0.5," << (r % 3 == 0 ? "\"one, or\"" : "two") << "\n";
  }
  const int fd = ::open(dir.file("big.csv").c_str(), O_RDONLY);
  const std::size_t before = resident_bytes();
  {
    csv_reader reader(fd, "big.csv");
    const data_table table = read_data_table(reader, choose_columns(reader, {"kind"}, std::nullopt));
    const std::size_t held = resident_bytes() - std::min(before, resident_bytes());
    EXPECT_EQ(table.rows, rows);
    EXPECT_EQ(table.targets[0].class_sizes, (std::vector<std::size_t>{333334, 666666}));
    EXPECT_EQ(table.input_row(rows - 1)[1], static_cast<float>(rows - 1));
    // The values are 16 bytes a row, the class 4; blocks grown by doubling may hold twice that.
    const std::size_t values = rows * (4 * sizeof(float) + sizeof(std::uint32_t));
    EXPECT_LT(held, 2 * values + (16u << 20)) << held << " bytes held for " << values << " bytes of values";
  }
  ::close(fd);
}

}  // namespace
}  // namespace synova::test
