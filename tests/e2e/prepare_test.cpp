// `synova prepare` from end to end: the files' bytes for a seed (the order worked out by hand
// from the generator), the counts it prints, the same files for the same seed, standard
// input, a numeric target, and bad data refused with one line and nothing written.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/e2e.hpp"
#include "support/program_texts.hpp"
#include "support/temp_dir.hpp"

namespace synova::test {
namespace {

using namespace std::chrono_literals;

// Ten rows, five of each class; x and y are spread so that each scaled value is easy to see.
const std::string ten_rows =
    "id,x,y,kind\r\n1,0,10,b\r\n2,5,20,a\r\n3,10,30,b\r\n4,2.5,40,a\r\n5,7.5,50,b\r\n6,1,60,a\r\n7,4,70,b\r\n"
    "8,-1,80,a\r\n9,3,90,b\r\n10,6,100,a\r\n";

class Prepare : public ::testing::Test {
 protected:
  Prepare() { dir_.write("ten.csv", ten_rows); }
  program_result run(const program_args& args, std::string_view input = {}) {
    return run_command(args, dir_.path(), input, 60s);
  }
  temp_dir dir_;
};

// Seeded with 1, the shuffle puts the rows (by id) in the order 10 2 8 6 9 7 1 4 5 3. Class a
// (ids 10 2 8 6 4 in that order) and b (9 7 1 5 3) each give 3, 1 and 1 rows to the parts.
// x and y are scaled by the training rows' ranges, -1 to 6 and 10 to 100: the held-out rows
// 5 and 3 have x beyond it (8.5 / 7 and 11 / 7).
TEST_F(Prepare, TheFilesOfASeedByteForByte) {
  const program_result result =
      run({"prepare", "ten.csv", "-o", "ten", "--target", "kind", "--inputs", "x,y", "--split", "0.6,0.2,0.2"});
  EXPECT_EQ(result.exit_status, 0) << result.errors;
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(result.output,
            "ten.csv: 10 rows of 4 columns\n"
            "inputs: 2, scaled by minmax\n"
            "target \"kind\": 2 classes: \"a\" 5, \"b\" 5\n"
            "training: 6 rows in ten.set\n"
            "validation: 2 rows in ten.val.set\n"
            "test: 2 rows in ten.test.set and ten.test.csv\n"
            "scaling: ten.scaling, for a network of 2 inputs and 2 outputs\n");
  EXPECT_EQ(dir_.read("ten.set"),
            "1 1 1 0\n"                         // id 10: (6, 100)
            "0.85714287 0.11111111 1 0\n"       // id 2: (5, 20)
            "0 0.7777778 1 0\n"                 // id 8: (-1, 80)
            "0.5714286 0.8888889 0 1\n"         // id 9
            "0.71428573 0.6666667 0 1\n"        // id 7
            "0.14285715 0 0 1\n");              // id 1
  EXPECT_EQ(dir_.read("ten.val.set"), "0.2857143 0.5555556 1 0\n1.2142857 0.44444445 0 1\n");
  EXPECT_EQ(dir_.read("ten.test.set"), "0.5 0.33333334 1 0\n1.5714285 0.22222222 0 1\n");
  // The same test rows in the user's units: ids 4 and 3, the chosen columns.
  EXPECT_EQ(dir_.read("ten.test.csv"), "x,y,kind\n2.5,40,a\n10,30,b\n");
  EXPECT_EQ(dir_.read("ten.scaling"),
            "synova scaling 1\n"
            "input \"x\" minmax -1 6\n"
            "input \"y\" minmax 10 100\n"
            "target \"kind\" classes 2 \"a\" \"b\"\n");
}

TEST_F(Prepare, TheSameSeedGivesTheSameFilesAnotherSeedAnotherOrder) {
  const program_args args = {"prepare", "ten.csv", "-o", "one", "--target", "4", "--split", "0.6,0.2,0.2"};
  ASSERT_EQ(run(args).exit_status, 0);
  const std::string first = dir_.read("one.set");
  ASSERT_EQ(run(args).exit_status, 0);
  EXPECT_EQ(dir_.read("one.set"), first);
  // Without --inputs the id is an input too: three numbers and two targets a line.
  EXPECT_EQ(first.substr(0, first.find('\n')), "1 1 1 1 0");
  program_args other = args;
  other.insert(other.end(), {"--seed", "2", "-o", "two"});
  other.erase(other.begin() + 2, other.begin() + 4);
  ASSERT_EQ(run(other).exit_status, 0);
  EXPECT_NE(dir_.read("two.set"), first);
}

TEST_F(Prepare, OnePartOnlyFromStandardInputAndANumericTarget) {
  const program_result result =
      run({"prepare", "-", "-o", "num", "--target", "y", "--inputs", "x", "--scale", "zscore"}, ten_rows);
  EXPECT_EQ(result.exit_status, 0) << result.errors;
  EXPECT_EQ(result.output,
            "standard input: 10 rows of 4 columns\n"
            "inputs: 1, scaled by zscore\n"
            "target \"y\": numbers from 10 to 100 in the training rows, as outputs from 0.1 to 0.9\n"
            "training: 10 rows in num.set\n"
            "scaling: num.scaling, for a network of 1 input and 1 output\n");
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"num.scaling", "num.set", "ten.csv"}));
  // x: mean 3.8, population deviation sqrt(10.61) = 3.2572994; y 10 to 100 onto 0.1 to 0.9.
  EXPECT_EQ(dir_.read("num.scaling"),
            "synova scaling 1\n"
            "input \"x\" zscore -1 10 3.8 3.2572994\n"
            "target \"y\" numbers 10 100 0.1 0.9\n");
  const std::string set = dir_.read("num.set");
  EXPECT_EQ(set.substr(0, set.find('\n')), "0.67540616 0.9");  // id 10: (6 - 3.8) / 3.2572994, 100
}

TEST_F(Prepare, ClassesCodedAsNumbersWithClasses) {
  dir_.write("codes.csv", "x,code\n0,1\n1,2\n2,1\n3,2\n4,10\n");
  const program_result numbers = run({"prepare", "codes.csv", "-o", "n", "--target", "code"});
  EXPECT_EQ(numbers.exit_status, 0) << numbers.errors;
  EXPECT_NE(numbers.output.find("target \"code\": numbers from 1 to 10"), std::string::npos) << numbers.output;
  const program_result classes = run({"prepare", "codes.csv", "-o", "c", "--target", "code", "--classes", "code"});
  EXPECT_EQ(classes.exit_status, 0) << classes.errors;
  EXPECT_NE(classes.output.find("target \"code\": 3 classes: \"1\" 2, \"10\" 1, \"2\" 2\n"), std::string::npos)
      << classes.output;
  EXPECT_EQ(dir_.read("c.scaling"),
            "synova scaling 1\ninput \"x\" minmax 0 4\ntarget \"code\" classes 3 \"1\" \"10\" \"2\"\n");
  // The classes by name, "10" before "2": row x = 4 is of class "10".
  const std::string set = dir_.read("c.set");
  EXPECT_NE(set.find("1 0 1 0\n"), std::string::npos) << set;
  // A test file's cells are the classes' names too.
  dir_.write("c.wts", "@1.0 2\n2 3\n0 1\n0 -1\n0 0\n");
  const program_result tested = run({"test", "--scaling", "c.scaling", "c.wts", "codes.csv"});
  EXPECT_EQ(tested.exit_status, 0) << tested.errors;
  EXPECT_NE(tested.output.find("\n          1  10   2\n      1   2   0   0\n     10   1   0   0\n"), std::string::npos)
      << tested.output;
  const program_result not_target = run({"prepare", "codes.csv", "-o", "c", "--target", "code", "--classes", "x"});
  EXPECT_EQ(not_target.exit_status, 2);
  EXPECT_EQ(not_target.errors, "synova: codes.csv: column \"x\" is to be classes, but it is no target\n");
}

struct refused_case {
  const char* comment;
  std::string data;
  program_args options;
  const char* error;  // the one line on standard error
  bool usage;         // a usage error, with the hint after it
};

const refused_case refused[] = {
    {"an empty cell", "a,b\n1,x\n,y\n", {"--target", "b"}, "synova: t.csv: line 3, column \"a\": the cell is empty", false},
    {"a word among the inputs", "a,b\n1,x\n2,y\nthree,z\n", {"--target", "b"},
     "synova: t.csv: line 4, column \"a\": \"three\" is not a number", false},
    {"a ragged row", "a,b\n1,x\n2\n", {"--target", "b"},
     "synova: t.csv: line 3, column \"b\": no cell (the row has 1 cells, the header 2)", false},
    {"a long row", "a,b\n1,x,3\n", {"--target", "b"}, "synova: t.csv: line 2: 3 cells, the header has 2", false},
    {"a quote that never ends", "a,b\n1,\"x\n", {"--target", "b"},
     "synova: t.csv: line 2, column \"b\": a quoted cell that never ends", false},
    {"no such target", "a,b\n1,x\n", {"--target", "c"}, "synova: t.csv: no column \"c\"", false},
    {"a header written with blanks after its commas", "a, b\n1,x\n", {"--target", "b"},
     "synova: t.csv: no column \"b\" (column 2 is named \" b\")", false},
    {"an empty file", "", {"--target", "b"}, "synova: t.csv: no header row (the file is empty)", false},
    {"a header alone", "a,b\n", {"--target", "b"}, "synova: t.csv: no rows after the header", false},
    {"duplicate names", "a,a,b\n1,2,x\n", {"--target", "b"}, "synova: t.csv: line 1: the name \"a\" is that of columns 1 and 2",
     false},
    // Seed 3 leaves x = 1e30 for validation, against the training rows' 0 to 1e-30: a value
    // beyond the floats, which no set file can hold.
    {"a held-out row scaled beyond the floats", "x,y\n0,1\n1e-30,2\n0,3\n1e30,4\n",
     {"--target", "y", "--split", "0.75,0.25,0", "--seed", "3"},
     "synova: t.csv: line 5, column \"x\": 1e+30 scales beyond the range of the program's numbers (the training rows' "
     "range is 0 to 1e-30)",
     false},
    {"a split that leaves no training rows", "a,b\n1,x\n", {"--target", "b", "--split", "0.4,0.6,0"},
     "synova: t.csv: the split leaves no training rows", false},
    {"no target", "a,b\n1,x\n", {}, "synova: prepare needs --target COL", true},
    {"a split that does not add up", "a,b\n1,x\n", {"--target", "b", "--split", "0.5,0.4,0.2"},
     "synova: invalid value '0.5,0.4,0.2' for --split: three fractions of at most six decimals that add up to 1, as "
     "0.8,0.1,0.1",
     true},
    {"an unknown scaling", "a,b\n1,x\n", {"--target", "b", "--scale", "log"},
     "synova: invalid value 'log' for --scale: minmax, zscore or none", true},
    {"an unknown delimiter", "a,b\n1,x\n", {"--target", "b", "--delimiter", "|"},
     "synova: invalid value '|' for --delimiter: ',', ';' or tab", true},
    {"an empty column name", "a,b\n1,x\n", {"--target", "b,"},
     "synova: invalid value 'b,' for --target: not a list of columns separated by commas", true},
};

TEST_F(Prepare, BadDataIsNamedInOneLineAndNothingIsWritten) {
  // A previous run's files stay as they were.
  dir_.write("t.set", "old");
  dir_.write("t.scaling", "old");
  for (const refused_case& c : refused) {
    SCOPED_TRACE(c.comment);
    dir_.write("t.csv", c.data);
    program_args args = {"prepare", "t.csv", "-o", "t"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const program_result result = run(args);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, std::string(c.error) + "\n" + (c.usage ? usage_hint : ""));
    EXPECT_EQ(dir_.names(), (std::vector<std::string>{"t.csv", "t.scaling", "t.set", "ten.csv"}));
    EXPECT_EQ(dir_.read("t.set"), "old");
  }
}

// A million columns: each is found by name once, and more inputs than a network has are
// refused before a row is read.
TEST_F(Prepare, AMillionColumnsAreMoreInputsThanANetworkHas) {
  std::string header = "y";
  std::string row = "1";
  for (int c = 1; c < 1000000; ++c) {
    header += ",c" + std::to_string(c);
    row += ",1";
  }
  dir_.write("wide.csv", header + "\n" + row + "\n");
  const program_result result = run({"prepare", "wide.csv", "-o", "w", "--target", "y"});
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.errors, "synova: wide.csv: 999999 input columns, more than a network has (32766)\n");
  // Columns found by name across the width.
  const program_result most =
      run({"prepare", "wide.csv", "-o", "w", "--target", "c999999", "--inputs", "c1,c32766"});
  EXPECT_EQ(most.exit_status, 0) << most.errors;
  EXPECT_EQ(dir_.read("w.set"), "0 0 0.5\n");
}

// The files of a run are put in place together: the scaling file beyond the file-size limit
// (two class names of 40,000 bytes) leaves the set of an earlier run as it was, not a new set
// beside the old scaling.
TEST_F(Prepare, AFileThatFailsLeavesEveryFileAsItWas) {
  dir_.write("long.csv", "x,kind\n0," + std::string(40000, 'a') + "\n1," + std::string(40000, 'b') + "\n");
  dir_.write("l.set", "old");
  dir_.write("l.scaling", "old");
  resource_limits limits;
  limits.file_size = 64 * 1024;
  pipe_session s(dir_.path(), {}, {"prepare", "long.csv", "-o", "l", "--target", "kind"}, limits);
  s.close_input();
  const program_result result = s.wait_exit();
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.errors, "synova: l.scaling: could not write the file: File too large; it is as it was\n");
  EXPECT_EQ(dir_.read("l.set"), "old");
  EXPECT_EQ(dir_.read("l.scaling"), "old");
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"l.scaling", "l.set", "long.csv", "ten.csv"}));
}

// Bytes with no line end are not held without bound: the row is refused at its limit.
TEST_F(Prepare, DataWithNoLineEndIsRefusedAtTheRowLimit) {
  const program_result result = run({"prepare", "/dev/zero", "-o", "z", "--target", "y"});
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.errors, "synova: /dev/zero: line 1: a row longer than 67108864 bytes\n");
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"ten.csv"});
}

TEST_F(Prepare, AFileThatCannotBeWrittenIsNamedAndTheDataIsNeverWrittenOver) {
  const program_result result = run({"prepare", "ten.csv", "-o", "no/such/dir/t", "--target", "kind"});
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.errors, "synova: no/such/dir/t.set: cannot write the file: No such file or directory\n");
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"ten.csv"});
  // The test rows of a previous run prepared again under the same prefix.
  dir_.write("t.test.csv", ten_rows);
  const program_result again = run({"prepare", "t.test.csv", "-o", "t", "--target", "kind", "--split", "0.6,0.2,0.2"});
  EXPECT_EQ(again.exit_status, 2);
  EXPECT_EQ(again.errors, "synova: --output and DATA name the same file, t.test.csv\n");
  EXPECT_EQ(dir_.read("t.test.csv"), ten_rows);
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"t.test.csv", "ten.csv"}));
  // Without a test part no t.test.csv is written, and the data may have that name.
  const program_result whole = run({"prepare", "t.test.csv", "-o", "t", "--target", "kind"});
  EXPECT_EQ(whole.exit_status, 0) << whole.errors;
  EXPECT_EQ(dir_.read("t.test.csv"), ten_rows);
}

// Parts this run leaves empty may lie there from an earlier run under the same prefix: each is
// named, since a later --validate or test would take it for this run's; the data itself is not.
TEST_F(Prepare, PartsLeftFromAnEarlierRunAreNamed) {
  ASSERT_EQ(run({"prepare", "ten.csv", "-o", "ten", "--target", "kind", "--split", "0.6,0.2,0.2"}).exit_status, 0);
  static const struct {
    const char* comment;
    std::vector<std::string> args;
    std::string errors;
  } cases[] = {
      {"no held-out parts now", {"prepare", "ten.csv", "-o", "ten", "--target", "kind"},
       "synova: ten.val.set: left from an earlier run (this run has no validation rows)\n"
       "synova: ten.test.set: left from an earlier run (this run has no test rows)\n"
       "synova: ten.test.csv: left from an earlier run (this run has no test rows)\n"},
      {"a validation part, no test part",
       {"prepare", "ten.csv", "-o", "ten", "--target", "kind", "--split", "0.8,0.2,0"},
       "synova: ten.test.set: left from an earlier run (this run has no test rows)\n"
       "synova: ten.test.csv: left from an earlier run (this run has no test rows)\n"},
      {"the earlier test rows as the data", {"prepare", "ten.test.csv", "-o", "ten", "--target", "kind"},
       "synova: ten.val.set: left from an earlier run (this run has no validation rows)\n"
       "synova: ten.test.set: left from an earlier run (this run has no test rows)\n"},
      {"every part written", {"prepare", "ten.csv", "-o", "ten", "--target", "kind", "--split", "0.6,0.2,0.2"}, ""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.comment);
    const program_result result = run(program_args(row.args.begin(), row.args.end()));
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.errors, row.errors);
  }
}

}  // namespace
}  // namespace synova::test
