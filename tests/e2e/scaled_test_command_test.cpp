// `synova test --scaling` from end to end: rows in the user's units give the figures the plain
// engine gives on the values prepare wrote for the same rows, and those of `synova test` on the
// prepared sets; the classes are named in the text and in the JSON (read by Python); the lines
// of the worst rows are the CSV file's; bad rows and missing columns are named.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support/e2e.hpp"
#include "support/prepared_rows.hpp"
#include "support/python_json.hpp"
#include "support/temp_dir.hpp"

namespace synova::test {
namespace {

using namespace std::chrono_literals;

std::string shortest(double value) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

// The ten rows of prepared_rows in the given order, columns by name in another order than
// ten.csv's, with an extra column whose cell on the second row spans two lines.
std::string rows_in_order(const int (&order)[10], bool with_kind) {
  static const char* const x_of_id[11] = {"", "0", "5", "10", "2.5", "7.5", "1", "4", "-1", "3", "6"};
  std::string csv = with_kind ? "kind,note,y,x\n" : "note,y,x\n";
  for (int k = 0; k < 10; ++k) {
    const int id = order[k];
    if (with_kind) csv += id % 2 == 0 ? "a," : "b,";
    csv += std::string(k == 1 ? "\"two\nlines\"" : "") + "," + std::to_string(id * 10) + "," + x_of_id[id] + "\n";
  }
  return csv;
}

// The line each of the ten rows starts on: after the header, and one more after the second row.
int line_of_row(int pair) { return pair + 1 + (pair > 2 ? 1 : 0); }

// The rows of a --worst listing: pair, line, error text.
struct listed_row {
  int pair;
  int line;
  std::string error;
};
std::vector<listed_row> worst_rows(const std::string& text) {
  std::vector<listed_row> rows;
  const std::size_t at = text.find("   pair     line  max error\n");
  if (at == std::string::npos) return rows;
  for (const std::string& line : lines_of(text.substr(at + 28))) {
    listed_row row{};
    char error[32] = {};
    if (std::sscanf(line.c_str(), "%d %d %31s", &row.pair, &row.line, error) != 3) break;
    row.error = error;
    rows.push_back(row);
  }
  return rows;
}

class ScaledTest : public ::testing::Test {
 protected:
  program_result run(const program_args& args) { return run_command(args, dir_.path(), {}, 60s); }
  // p.set, p.val.set and p.test.set one after another, the order of plain_outputs.
  void write_all_pairs() { dir_.write("all.set", dir_.read("p.set") + dir_.read("p.val.set") + dir_.read("p.test.set")); }
  std::string json_of(const program_args& args) {
    const program_result r = run(args);
    EXPECT_EQ(r.exit_status, 0) << r.errors << r.output;
    return parsed_by_python(dir_, r.output);
  }
  temp_dir dir_;
};

TEST_F(ScaledTest, ClassFiguresAreThePlainEnginesOnThePreparedValues) {
  ASSERT_NO_FATAL_FAILURE(prepare_and_train(dir_, {"--target", "kind", "--inputs", "x,y"}, "2,3,2"));
  dir_.write("rows.csv", rows_in_order(class_order, true));
  write_all_pairs();
  const program_args options = {"test", "--json", "--tolerance", "0.1", "p.wts"};
  program_args scaled = options;
  scaled.insert(scaled.end(), {"rows.csv", "--scaling", "p.scaling"});
  program_args plain = options;
  plain.push_back("all.set");
  const std::string by_scaling = json_of(scaled);
  // Everything but the class names is what `synova test` gives on the prepared pairs.
  const std::string names = "classes=[\"a\", \"b\"]\n";
  ASSERT_NE(by_scaling.find(names), std::string::npos) << by_scaling;
  EXPECT_EQ(std::string(by_scaling).erase(by_scaling.find(names), names.size()), json_of(plain));
  // So are the test rows prepare wrote in the user's units, against the test set it wrote.
  const std::string test_rows = json_of({"test", "--json", "--scaling", "p.scaling", "p.wts", "p.test.csv"});
  ASSERT_NE(test_rows.find(names), std::string::npos) << test_rows;
  EXPECT_EQ(std::string(test_rows).erase(test_rows.find(names), names.size()),
            json_of({"test", "--json", "p.wts", "p.test.set"}));

  // The figures the plain engine gives on the values prepare wrote.
  const plain_run engine = plain_outputs(dir_);
  float largest = 0.0f;
  double squares = 0.0;
  long confusion[2][2] = {};
  for (std::size_t p = 0; p < 10; ++p) {
    const std::vector<float>& pair = engine.pairs[p];
    const std::vector<float>& out = engine.outputs[p];
    for (std::size_t k = 0; k < 2; ++k) {
      const auto e = static_cast<float>(static_cast<double>(pair[2 + k]) - static_cast<double>(out[k]));
      largest = std::max(largest, std::fabs(e));
      squares += static_cast<double>(e) * static_cast<double>(e);
    }
    ++confusion[pair[2] == 1.0f ? 0 : 1][out[0] >= out[1] ? 0 : 1];
  }
  EXPECT_NE(by_scaling.find("max_error=" + shortest(static_cast<double>(largest)) + "\n"), std::string::npos);
  EXPECT_NE(by_scaling.find("mse=" + shortest(squares / 20.0) + "\n"), std::string::npos);
  const std::string matrix = "confusion=[[" + std::to_string(confusion[0][0]) + ", " + std::to_string(confusion[0][1]) +
                             "], [" + std::to_string(confusion[1][0]) + ", " + std::to_string(confusion[1][1]) + "]]\n";
  EXPECT_NE(by_scaling.find(matrix), std::string::npos) << by_scaling;

  // The worst rows are the set's pairs, named by the CSV file's lines.
  const program_result worst_scaled = run({"test", "--worst", "10", "--scaling", "p.scaling", "p.wts", "rows.csv"});
  const program_result worst_plain = run({"test", "--worst", "10", "p.wts", "all.set"});
  const std::vector<listed_row> scaled_rows = worst_rows(worst_scaled.output);
  const std::vector<listed_row> plain_rows = worst_rows(worst_plain.output);
  ASSERT_EQ(scaled_rows.size(), 10u) << worst_scaled.output;
  ASSERT_EQ(plain_rows.size(), 10u) << worst_plain.output;
  for (std::size_t i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(scaled_rows[i].pair, plain_rows[i].pair);
    EXPECT_EQ(scaled_rows[i].error, plain_rows[i].error);
    EXPECT_EQ(scaled_rows[i].line, line_of_row(plain_rows[i].pair));
  }
}

TEST_F(ScaledTest, NumericTargetsAreScaledAsPrepareScalesThem) {
  ASSERT_NO_FATAL_FAILURE(prepare_and_train(dir_, {"--target", "y", "--inputs", "x", "--scale", "zscore"}, "1,3,1"));
  dir_.write("rows.csv", rows_in_order(numeric_order, false));
  write_all_pairs();
  const std::string by_scaling =
      json_of({"test", "--json", "--tolerance", "0.1", "--scaling", "p.scaling", "p.wts", "rows.csv"});
  EXPECT_EQ(by_scaling, json_of({"test", "--json", "--tolerance", "0.1", "p.wts", "all.set"}));
  EXPECT_EQ(by_scaling.find("classes"), std::string::npos);
}

// No hidden layer, one input x: the outputs logistic(x), logistic(-x) and 0.5.
const char* const three_outputs = "@1.0 2\n2 3\n0 1\n0 -1\n0 0\n";

TEST_F(ScaledTest, TheTablesAreHeadedByTheClassNames) {
  dir_.write("three.wts", three_outputs);
  dir_.write("three.scaling",
             "synova scaling 1\ninput \"x\" none -5 5\ntarget \"kind\" classes 3 \"Ad\xC3\xA9lie\" \"b\" \"long class name\"\n");
  dir_.write("rows.csv", "x,kind\n2,Ad\xC3\xA9lie\n-2,b\n0,long class name\n-1,b\n");
  // The same rows as pairs: outputs 0 and 1 are told right, the tie at x = 0 goes to the first.
  dir_.write("rows.set", "2 1 0 0\n-2 0 1 0\n0 0 0 1\n-1 0 1 0\n");
  const program_result named = run({"test", "--scaling", "three.scaling", "three.wts", "rows.csv"});
  ASSERT_EQ(named.exit_status, 0) << named.errors;
  const program_result numbered = run({"test", "three.wts", "rows.set"});
  ASSERT_EQ(numbered.exit_status, 0) << numbered.errors;
  const std::size_t tables = numbered.output.find("\nconfusion");
  ASSERT_NE(tables, std::string::npos) << numbered.output;
  EXPECT_EQ(named.output.substr(0, tables), numbered.output.substr(0, tables));
  EXPECT_EQ(named.output.substr(tables),
            "\nconfusion matrix: a row per target class, a column per output class\n"
            "                            Ad\xC3\xA9lie                b  long class name\n"
            "           Ad\xC3\xA9lie                1                0                0\n"
            "                b                0                2                0\n"
            "  long class name                1                0                0\n"
            "\n"
            "            class  precision     recall\n"
            "           Ad\xC3\xA9lie   0.500000   1.000000\n"
            "                b   1.000000   1.000000\n"
            "  long class name          -   0.000000\n");
  EXPECT_EQ(named.errors, "");
}

TEST_F(ScaledTest, AnyClassNameMakesValidJson) {
  dir_.write("four.wts", "@1.0 2\n2 4\n0 1\n0 -1\n0 0\n0 0\n");
  // In byte order: a tab inside, a backslash, quotes, a byte that is no UTF-8.
  dir_.write("four.scaling", "synova scaling 1\ninput \"x\" none -5 5\n"
                             "target \"kind\" classes 4 \"a\tb\" \"back\\slash\" \"say \"\"hi\"\"\" \"\xFF\"\n");
  dir_.write("rows.csv", "x,kind\n1,a\tb\n-1,back\\slash\n0,\"say \"\"hi\"\"\"\n2,\xFF\n");
  const std::string keys = json_of({"test", "--json", "--scaling", "four.scaling", "four.wts", "rows.csv"});
  EXPECT_NE(keys.find("classes=[\"a\\tb\", \"back\\\\slash\", \"say \\\"hi\\\"\", \"\\ufffd\"]\n"), std::string::npos)
      << keys;
  EXPECT_NE(keys.find("confusion=[[1, 0, 0, 0], [0, 1, 0, 0], [1, 0, 0, 0], [1, 0, 0, 0]]\n"), std::string::npos)
      << keys;
  // The text shows control bytes escaped, so that the table keeps its lines.
  const program_result text = run({"test", "--scaling", "four.scaling", "four.wts", "rows.csv"});
  EXPECT_NE(text.output.find("\n      a\\x09b "), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("\n        \\xFF "), std::string::npos) << text.output;
}

TEST_F(ScaledTest, BadRowsAndMissingColumnsAreNamed) {
  for (const auto& [name, text] : {std::pair{"three.wts", three_outputs}, {"one.wts", "@1.0 2\n2 1\n0 1\n"},
                                  {"three.scaling", "synova scaling 1\ninput \"x\" none -5 5\n"
                                                    "target \"kind\" classes 3 \"a\" \"b\" \"c\"\n"},
                                  {"number.scaling", "synova scaling 1\ninput \"x\" none -5 5\n"
                                                     "target \"y\" numbers 0 10 0.1 0.9\n"}})
    dir_.write(name, text);
  // The rows of data.csv, the scaling and network, the message.
  static const struct {
    const char* comment;
    const char* data;
    program_args args;
    const char* error;
  } cases[] = {
      {"no target column", "x,kinds\n1,a\n", {"three.scaling", "three.wts"},
       "synova: data.csv: no column \"kind\", a target of the network\n"},
      {"no input column", "kind,y\na,1\n", {"three.scaling", "three.wts"},
       "synova: data.csv: no column \"x\", an input of the network\n"},
      {"a class the network does not know", "x,kind\n1,a\n2,d\n", {"three.scaling", "three.wts"},
       "synova: data.csv: line 3, column \"kind\": \"d\" is none of the classes the network was trained on\n"},
      {"an empty class", "x,kind\n1, \n", {"three.scaling", "three.wts"},
       "synova: data.csv: line 2, column \"kind\": the cell is empty\n"},
      {"a numeric target that is a word", "x,y\n1,2\n1,high\n", {"number.scaling", "one.wts"},
       "synova: data.csv: line 3, column \"y\": \"high\" is not a number\n"},
      {"no rows", "x,kind\n", {"three.scaling", "three.wts"}, "synova: data.csv: no rows after the header\n"},
      {"fewer rows than asked", "x,kind\n1,a\n2,b\n", {"three.scaling", "three.wts", "--pairs", "3"},
       "synova: data.csv: 2 rows, fewer than the 3 asked for\n"},
      {"a scaling for another network", "x,y\n1,2\n", {"number.scaling", "three.wts"},
       "synova: three.wts: the network has 1 input and 3 outputs, the scaling number.scaling is for 1 input and 1 "
       "output\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    dir_.write("data.csv", c.data);
    program_args args = {"test", "--scaling"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("data.csv");
    const program_result r = run(args);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.errors, c.error);
  }
  // --pairs measures the first rows only, and the rest are not read.
  dir_.write("data.csv", "x,kind\n1,a\n2,b\n3,whatever\n");
  const program_result first = run({"test", "--pairs", "2", "--scaling", "three.scaling", "three.wts", "data.csv"});
  EXPECT_EQ(first.exit_status, 0) << first.errors;
  EXPECT_EQ(first.output.substr(0, 13), "pairs      2\n");
}

}  // namespace
}  // namespace synova::test
