// `synova run --scaling` from end to end: new rows in the user's units give the outputs the plain
// engine gives for the scaled values prepare wrote, class names and numeric targets come back in
// the user's terms, columns are found by name, and inputs outside the training range are named.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <string>

#include "data/csv_reader.hpp"
#include "files/number_scan.hpp"
#include "support/e2e.hpp"
#include "support/prepared_rows.hpp"
#include "support/temp_dir.hpp"

namespace synova::test {
namespace {

using namespace std::chrono_literals;

// The same rows in the order prepare's seed 1 puts them (training, validation, test), the
// columns in another order, an extra column, a name that needs quotes.
const std::string reordered_rows =
    "y,note,x,id\n100,\"a, b\",6,10\n20,,5,2\n80,,-1,8\n90,,3,9\n70,,4,7\n10,,0,1\n60,,1,6\n50,,7.5,5\n40,,2.5,4\n"
    "30,,10,3\n";

// The results file as rows of cells, header first.
std::vector<std::vector<std::string>> cells_of(const temp_dir& dir, const char* name) {
  const int fd = ::open(dir.file(name).c_str(), O_RDONLY);
  std::vector<std::vector<std::string>> rows;
  csv_reader reader(fd, name);
  rows.push_back(reader.header());
  while (reader.next_row()) rows.emplace_back(reader.cells().begin(), reader.cells().end());
  ::close(fd);
  return rows;
}

float number(const std::string& text) {
  const scanned<float> s = scan_real(text);
  EXPECT_EQ(s.consumed, text.size()) << text;
  return s.value;
}

class ScaledRun : public ::testing::Test {
 protected:
  ScaledRun() { dir_.write("new.csv", reordered_rows); }
  program_result run(const program_args& args, std::string_view input = {}) {
    return run_command(args, dir_.path(), input, 60s);
  }
  void prepare_and_train(const program_args& options, const char* layers) {
    test::prepare_and_train(dir_, options, layers);
  }
  std::vector<std::vector<float>> plain_outputs() { return test::plain_outputs(dir_).outputs; }
  temp_dir dir_;
};

TEST_F(ScaledRun, ClassesByNameWithThePlainEnginesOutputs) {
  ASSERT_NO_FATAL_FAILURE(prepare_and_train({"--target", "kind", "--inputs", "x,y"}, "2,3,2"));
  const program_result result =
      run({"run", "--scaling", "p.scaling", "--keep", "id,note", "p.wts", "new.csv", "out.csv"});
  ASSERT_EQ(result.exit_status, 0) << result.errors;
  EXPECT_EQ(result.output, "");
  // Rows 5 and 3 (x 7.5 and 10) lie beyond the training rows' x, -1 to 6.
  EXPECT_EQ(result.errors,
            "synova: new.csv: line 9, column \"x\": 7.5 is outside the training rows' range, -1 to 6\n"
            "synova: new.csv: line 11, column \"x\": 10 is outside the training rows' range, -1 to 6\n"
            "synova: new.csv: 2 rows have inputs outside the training rows' range\n");
  const auto rows = cells_of(dir_, "out.csv");
  ASSERT_EQ(rows.size(), 11u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"id", "note", "kind", "a", "b"}));
  EXPECT_EQ(lines_of(dir_.read("out.csv"))[1].substr(0, 10), "10,\"a, b\",");
  const auto plain = plain_outputs();
  for (std::size_t r = 0; r < 10; ++r) {
    SCOPED_TRACE(r);
    const std::vector<std::string>& row = rows[r + 1];
    ASSERT_EQ(row.size(), 5u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(number(row[3])), std::bit_cast<std::uint32_t>(plain[r][0]));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(number(row[4])), std::bit_cast<std::uint32_t>(plain[r][1]));
    EXPECT_EQ(row[2], plain[r][0] >= plain[r][1] ? "a" : "b");
  }
}

TEST_F(ScaledRun, NumericTargetsInTheTargetsUnits) {
  ASSERT_NO_FATAL_FAILURE(prepare_and_train({"--target", "y", "--inputs", "x", "--scale", "zscore"}, "1,3,1"));
  // Without classes the parts are the first rows of the shuffled order: ids 10 2 8 6 9 7 train,
  // 1 4 validate, 5 3 test.
  dir_.write("x.csv", "x\n6\n5\n-1\n1\n3\n4\n0\n2.5\n7.5\n10\n");
  const program_result result = run({"run", "--scaling", "p.scaling", "p.wts", "x.csv"});
  ASSERT_EQ(result.exit_status, 0) << result.errors;
  const std::vector<std::string> lines = lines_of(result.output);
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[0], "y");
  // The training rows' y run from 20 to 100, mapped onto 0.1 to 0.9: back again by y = 20 +
  // (output - 0.1) / 0.8 * 80.
  const auto plain = plain_outputs();
  for (std::size_t r = 0; r < 10; ++r) {
    const double expected = 20.0 + (static_cast<double>(plain[r][0]) - static_cast<double>(0.1f)) /
                                       (static_cast<double>(0.9f) - static_cast<double>(0.1f)) * 80.0;
    EXPECT_EQ(number(lines[r + 1]), static_cast<float>(expected)) << r;
  }
}

TEST_F(ScaledRun, MissingColumnsMismatchedFilesAndBadCellsAreRefused) {
  ASSERT_NO_FATAL_FAILURE(prepare_and_train({"--target", "kind", "--inputs", "x,y"}, "2,3,2"));
  dir_.write("no_y.csv", "x,id\n1,2\n");
  dir_.write("blank_y.csv", "x, y\n1,2\n");
  dir_.write("bad.csv", "x,y\n1,20\n3,\n");
  dir_.write("one.wts", "@1 2\n2 1 \n\n   0.5   0.5 \n");
  static const struct {
    const char* comment;
    program_args args;
    const char* error;
  } cases[] = {
      {"a missing input", {"no_y.csv"}, "synova: no_y.csv: no column \"y\", an input of the network\n"},
      {"an input named with a blank before it", {"blank_y.csv"},
       "synova: blank_y.csv: no column \"y\", an input of the network (column 2 is named \" y\")\n"},
      {"an empty cell", {"bad.csv"}, "synova: bad.csv: line 3, column \"y\": the cell is empty\n"},
      {"a kept column that is not there", {"new.csv", "--keep", "name"}, "synova: new.csv: no column \"name\"\n"},
      {"the results over the data", {"out.csv"}, "synova: RESULTS and DATA name the same file, out.csv\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    program_args args = {"run", "--scaling", "p.scaling", "p.wts"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("out.csv");
    const program_result result = run(args);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.errors, c.error);
    EXPECT_FALSE(dir_.exists("out.csv"));
  }
  const program_result other = run({"run", "--scaling", "p.scaling", "one.wts", "new.csv"});
  EXPECT_EQ(other.exit_status, 2);
  EXPECT_EQ(
      other.errors,
      "synova: one.wts: the network has 1 input and 1 output, the scaling p.scaling is for 2 inputs and 2 outputs\n");
  const program_result bad_scaling = run({"run", "--scaling", "p.wts", "p.wts", "new.csv"});
  EXPECT_EQ(bad_scaling.errors,
            "synova: p.wts: line 1: this is not a scaling file (its first line must be \"synova scaling 1\")\n");
  const program_result keep_alone = run({"run", "--keep", "id", "p.wts"});
  EXPECT_EQ(keep_alone.exit_status, 2);
  EXPECT_EQ(keep_alone.errors.substr(0, keep_alone.errors.find('\n')), "synova: --keep goes with --scaling");
}

TEST_F(ScaledRun, RowsOutsideTheTrainingRangeAreCountedTheFirstFiveNamed) {
  ASSERT_NO_FATAL_FAILURE(prepare_and_train({"--target", "kind", "--inputs", "x,y"}, "2,3,2"));
  std::string rows = "x,y\n";
  // (-1, 200) has y beyond the range; the others x too, and a row's first such input is named.
  for (int k = 1; k <= 7; ++k) rows += std::to_string(-k) + ",200\n";
  dir_.write("far.csv", rows + "0,50\n");
  const program_result result = run({"run", "--scaling", "p.scaling", "p.wts", "far.csv", "out.csv"});
  EXPECT_EQ(result.exit_status, 0);
  std::string expected;
  for (int k = 2; k <= 5; ++k)
    expected += "synova: far.csv: line " + std::to_string(k + 1) + ", column \"x\": -" + std::to_string(k) +
                " is outside the training rows' range, -1 to 6\n";
  EXPECT_EQ(result.errors,
            "synova: far.csv: line 2, column \"y\": 200 is outside the training rows' range, 10 to 100\n" + expected +
                "synova: far.csv: 7 rows have inputs outside the training rows' range (the first 5 named above)\n");
  EXPECT_EQ(lines_of(dir_.read("out.csv")).size(), 9u);
}

// Values past the floats' range, from a narrow training range or one near the floats' whole
// span, are refused at their line: no digits to write, and nothing the network can take in.
TEST_F(ScaledRun, ValuesScaledBeyondTheFloatsAreNamedNotWritten) {
  // One output, the logistic of x: 1 for x = 1e30, beyond the 0.9 that y's largest maps to.
  dir_.write("one.wts", "@1.0 2\n2 1\n0 1\n");
  dir_.write("data.csv", "x,y\n0,0\n1e30,1e30\n");
  static const struct {
    const char* comment;
    const char* command;
    const char* scaling;
    const char* error;
  } cases[] = {
      {"an input far outside a narrow range", "run",
       "input \"x\" minmax -1e-30 1e-30\ntarget \"y\" numbers 0 1 0.1 0.9\n",
       "synova: data.csv: line 3, column \"x\": 1e30 is outside the training rows' range, -1e-30 to 1e-30\n"
       "synova: data.csv: line 3, column \"x\": 1e30 scales beyond the range of the program's numbers (the training "
       "rows' range is -1e-30 to 1e-30)\n"},
      {"an output past a range near the floats' span", "run",
       "input \"x\" none -1e38 1e38\ntarget \"y\" numbers -3e38 3e38 0.1 0.9\n",
       "synova: data.csv: line 3: the output for the target \"y\" is beyond the range of the program's numbers\n"},
      {"a target far outside a narrow range", "test",
       "input \"x\" none -1e38 1e38\ntarget \"y\" numbers 0 1e-30 0.1 0.9\n",
       "synova: data.csv: line 3, column \"y\": 1e30 scales beyond the range of the program's numbers\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    dir_.write("one.scaling", std::string("synova scaling 1\n") + c.scaling);
    program_args args = {c.command, "--scaling", "one.scaling", "one.wts", "data.csv"};
    if (std::string_view(c.command) == "run") args.push_back("out.csv");
    const program_result result = run(args);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, c.error);
    EXPECT_FALSE(dir_.exists("out.csv"));
  }
}

}  // namespace
}  // namespace synova::test
