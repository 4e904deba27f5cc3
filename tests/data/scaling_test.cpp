// The scaling: fitted on the training rows alone (held-out rows hold the extremes here), each
// method's values, constant columns, numeric targets there and back, the class coding; and its
// file: exact bytes, every float back to the bit, names of any bytes, and malformed files.
#include "data/scaling.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "data/scaling_file.hpp"
#include "support/temp_dir.hpp"

namespace synova::test {
namespace {

// A table of two inputs and a numeric and a class target, filled directly.
data_table example_table() {
  // The values lie row after row, two to a row in the order of input_names, so inputs must hold
  // rows * 2 = 10 numbers: row 0 is x = 2, flat = 7.
  data_table t;
  t.input_names = {"x", "flat"};
  t.rows = 5;
  // Rows 3 and 4 are held out, with the extremes of x.
  t.inputs = {2, 7, 4, 7, 6, 7, -100, 7, 100, 7};
  // The two rows held out carry this column's extremes as well, 1000 and -5, so a fit that looked
  // at them would not give the range 10 to 30.
  target_values price;
  price.name = "price";
  price.numbers = {10, 30, 20, 1000, -5};
  target_values kind;
  kind.name = "kind";
  kind.classes = true;
  kind.class_names = {"a", "b", "c"};
  // Indices into class_names, one for each row: row 0 is of class 2, "c". The names stand in byte
  // order, as the scaling file demands of them.
  kind.class_of_row = {2, 0, 1, 0, 2};
  t.targets = {price, kind};
  return t;
}

// Row numbers of example_table. Rows 3 and 4 are left out, and the expected ranges below depend on
// that: x runs from 2 to 6 and price from 10 to 30.
const std::vector<std::size_t> training_rows = {0, 1, 2};

TEST(Scaling, FittedOnTheTrainingRowsAlone) {
  const data_table t = example_table();
  const scaling s = fit_scaling(t, training_rows, scale_method::minmax);
  ASSERT_EQ(s.inputs.size(), 2u);
  EXPECT_EQ(s.inputs[0].min, 2.0f);
  EXPECT_EQ(s.inputs[0].max, 6.0f);
  // Minmax takes (value - min) / (max - min), here with min 2 and max 6: 4 gives 2 / 4 = 0.5, and
  // -100 gives -102 / 4 = -25.5. Values outside the fitted range are not clamped.
  EXPECT_EQ(scale_input(s.inputs[0], 2), 0.0f);
  EXPECT_EQ(scale_input(s.inputs[0], 4), 0.5f);
  EXPECT_EQ(scale_input(s.inputs[0], 6), 1.0f);
  // The held-out rows' extremes lie outside [0, 1]: they were not fitted.
  EXPECT_EQ(scale_input(s.inputs[0], -100), -25.5f);
  EXPECT_EQ(scale_input(s.inputs[0], 100), 24.5f);
  EXPECT_EQ(s.targets[0].min, 10.0f);
  EXPECT_EQ(s.targets[0].max, 30.0f);
  // One output for the numeric target and one for each of the three classes of kind: 1 + 3 = 4.
  EXPECT_EQ(s.output_count(), 4u);
}

// A column of one value has a range and a deviation of 0, and dividing by either would give NaN
// for that value and an infinity for another. Both methods must give 0 instead, for the fitted 7
// and also for an 8 met later.
TEST(Scaling, ConstantColumnsScaleToZeroOrTheMiddleNeverToANoNumber) {
  const data_table t = example_table();
  for (const scale_method method : {scale_method::minmax, scale_method::zscore}) {
    SCOPED_TRACE(scale_method_name(method));
    const scaling s = fit_scaling(t, training_rows, method);
    EXPECT_EQ(scale_input(s.inputs[1], 7), 0.0f);
    EXPECT_EQ(scale_input(s.inputs[1], 8), 0.0f);
  }
  // Built by hand, with low and high left at their defaults of 0.1 and 0.9. With min equal to max
  // there is nothing to interpolate: the target sits halfway between them at 0.5, and whatever the
  // network puts out, such as 0.73, comes back as the constant.
  target_scaling constant;
  constant.min = constant.max = 3.0f;
  EXPECT_EQ(scale_target(constant, 3.0f), 0.5f);
  EXPECT_EQ(unscale_output(constant, 0.73f), 3.0f);
}

TEST(Scaling, ZscoreAndNone) {
  data_table t;
  t.input_names = {"x"};
  t.rows = 4;
  t.inputs = {1, 2, 3, 4};
  const std::vector<std::size_t> all = {0, 1, 2, 3};
  const scaling z = fit_scaling(t, all, scale_method::zscore);
  EXPECT_EQ(z.inputs[0].mean, 2.5f);
  // The squared distances from 2.5 are 2.25, 0.25, 0.25 and 2.25, in sum 5; divided by the 4 rows
  // that is 1.25. Dividing by 3 would give another deviation.
  EXPECT_EQ(z.inputs[0].sd, static_cast<float>(std::sqrt(1.25)));  // the population's
  EXPECT_EQ(scale_input(z.inputs[0], 2.5f), 0.0f);
  // The deviation is kept as a float, so the expected value is divided by the rounded float and
  // not by the exact root. The comparison is exact, and the last bit could differ otherwise.
  EXPECT_EQ(scale_input(z.inputs[0], 4.0f),
            static_cast<float>(1.5 / static_cast<double>(static_cast<float>(std::sqrt(1.25)))));
  const scaling none = fit_scaling(t, all, scale_method::none);
  EXPECT_EQ(scale_input(none.inputs[0], -7.25f), -7.25f);
  EXPECT_EQ(none.inputs[0].min, 1.0f);  // the range is kept, for the warnings of new rows
  EXPECT_EQ(none.inputs[0].max, 4.0f);
}

// Numeric targets map linearly from [min, max] to [low, high]: 20 lies halfway from 10 to 30, so
// it becomes 0.1 + 0.5 * 0.8 = 0.5. An output of 0 lies an eighth of the range below low, hence 10
// - 20 / 8 = 7.5.
TEST(Scaling, NumericTargetsThereAndBack) {
  const scaling s = fit_scaling(example_table(), training_rows, scale_method::minmax);
  const target_scaling& price = s.targets[0];
  EXPECT_EQ(price.low, 0.1f);
  EXPECT_EQ(price.high, 0.9f);
  EXPECT_EQ(scale_target(price, 10), 0.1f);
  EXPECT_EQ(scale_target(price, 30), 0.9f);
  EXPECT_EQ(scale_target(price, 20), 0.5f);
  EXPECT_EQ(unscale_output(price, 0.1f), 10.0f);
  EXPECT_EQ(unscale_output(price, 0.9f), 30.0f);
  EXPECT_EQ(unscale_output(price, 0.5f), 20.0f);
  // Outputs beyond the range go on in a line.
  EXPECT_NEAR(unscale_output(price, 0.0f), 7.5f, 1e-5f);
  // Both directions round to float, so a value need not come back to the bit. The tolerance is
  // absolute, 4e-6 times the largest price of 30, about 0.00012. The seed is fixed so that a
  // failure can be repeated.
  std::mt19937 random(3);
  for (int k = 0; k < 1000; ++k) {
    const float value = std::uniform_real_distribution<float>(10.0f, 30.0f)(random);
    EXPECT_NEAR(unscale_output(price, scale_target(price, value)), value, 4e-6f * 30.0f);
  }
}

TEST(Scaling, EachRowsTargetsAsTheNetworkSeesThem) {
  const data_table t = example_table();
  const scaling s = fit_scaling(t, training_rows, scale_method::minmax);
  // The room must be at least output_count() floats, 4 here. Targets follow each other in table
  // order, a class target as one output per class with a 1 at the row's class: row 0 has price 10
  // and class 2, so 0.1 and then 0, 0, 1.
  float out[4];
  scaled_targets(s, t, 0, out);
  EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{0.1f, 0, 0, 1}));
  scaled_targets(s, t, 2, out);
  EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{0.5f, 0, 1, 0}));
}

// Must stay in step with example_text, which is its exact written form. The mean and deviation of
// the minmax and none inputs have to be 0, because the file carries them for zscore alone and
// other values would be lost on the way back.
scaling example_scaling() {
  scaling s;
  s.inputs = {{"sepal length", scale_method::minmax, 4.3f, 7.9f, 0, 0},
              {"say \"x\"", scale_method::zscore, 0.1f, 2.5f, 1.1986667f, 0.7606126f},
              {"two\nlines", scale_method::none, -0.0f, 1e-45f, 0, 0}};
  target_scaling kind;
  kind.name = "species";
  kind.classes = true;
  kind.class_names = {"Iris-setosa", "Iris-versicolor", "\xC3\xA9"};
  target_scaling price;
  price.name = "price";
  price.min = 5;
  price.max = 3.4028235e38f;
  s.targets = {kind, price};
  return s;
}

// A quote inside a name is doubled and a line end is kept as it is, so the third input's record
// spans two lines of the file. The numbers after a method are min and max, and for zscore the mean
// and deviation too.
const std::string example_text =
    "synova scaling 1\n"
    "input \"sepal length\" minmax 4.3 7.9\n"
    "input \"say \"\"x\"\"\" zscore 0.1 2.5 1.1986667 0.7606126\n"
    "input \"two\nlines\" none -0 1e-45\n"
    "target \"species\" classes 3 \"Iris-setosa\" \"Iris-versicolor\" \"\xC3\xA9\"\n"
    "target \"price\" numbers 5 3.4028235e+38 0.1 0.9\n";

// Floats are compared by their bits, since == would take -0 for 0 and miss a lost sign. The sizes
// are compared first because the loops index b by a's length.
bool same(const scaling& a, const scaling& b) {
  auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
  if (a.inputs.size() != b.inputs.size() || a.targets.size() != b.targets.size()) return false;
  for (std::size_t i = 0; i < a.inputs.size(); ++i) {
    const input_scaling &x = a.inputs[i], &y = b.inputs[i];
    if (x.name != y.name || x.method != y.method || bits(x.min) != bits(y.min) || bits(x.max) != bits(y.max) ||
        bits(x.mean) != bits(y.mean) || bits(x.sd) != bits(y.sd))
      return false;
  }
  for (std::size_t i = 0; i < a.targets.size(); ++i) {
    const target_scaling &x = a.targets[i], &y = b.targets[i];
    if (x.name != y.name || x.classes != y.classes || x.class_names != y.class_names || bits(x.min) != bits(y.min) ||
        bits(x.max) != bits(y.max) || bits(x.low) != bits(y.low) || bits(x.high) != bits(y.high))
      return false;
  }
  return true;
}

TEST(ScalingFile, WrittenAndReadBackExactly) {
  const scaling s = example_scaling();
  EXPECT_EQ(scaling_text(s), example_text);
  EXPECT_TRUE(same(parse_scaling(example_text, "p.scaling"), s));
  // CR LF line ends, blanks and tabs between the words read the same.
  std::string loose;
  // The replacement reaches into the quoted names too: "sepal length" gets a tab and "two\nlines"
  // a carriage return. The result therefore cannot equal s, and is compared with itself after
  // being written and read once more.
  for (const char c : example_text) loose += c == '\n' ? std::string("\r\n") : c == ' ' ? std::string(" \t ") : std::string(1, c);
  EXPECT_TRUE(same(parse_scaling(loose, "p.scaling"), parse_scaling(scaling_text(parse_scaling(loose, "p")), "p")));
  // Random parameters of every magnitude come back to the bit.
  std::mt19937 random(9);
  for (int k = 0; k < 2000; ++k) {
    // A copy of s, so the awkward names and the targets go through each round as well; only the
    // inputs' numbers are random.
    scaling r = s;
    for (input_scaling& in : r.inputs) {
      for (float* f : {&in.min, &in.max, &in.mean, &in.sd}) {
        float v;
        // Any 32-bit pattern is taken as a float, which covers denormals and both signs.
        // Infinities and NaN are drawn again, as the file holds finite numbers only.
        do v = std::bit_cast<float>(static_cast<std::uint32_t>(random())); while (!std::isfinite(v));
        *f = v;
      }
      // The reader refuses a smallest value above the largest and a negative deviation, so the
      // random numbers are put in order before writing.
      if (in.min > in.max) std::swap(in.min, in.max);
      in.sd = std::fabs(in.sd);
      // Only zscore records carry all four numbers; under another method the random mean and
      // deviation would not be written, and same() would fail.
      in.method = scale_method::zscore;
    }
    ASSERT_TRUE(same(parse_scaling(scaling_text(r), "r"), r)) << scaling_text(r);
  }
}

TEST(ScalingFile, ReadFromItsFile) {
  temp_dir dir;
  dir.write("p.scaling", example_text);
  EXPECT_TRUE(same(read_scaling_file(dir.file("p.scaling").string()), example_scaling()));
  try {
    read_scaling_file(dir.file("none.scaling").string());
    // Reached only if nothing was thrown; without it a read that wrongly succeeds would pass
    // unnoticed.
    ADD_FAILURE() << "a missing file was read";
  } catch (const data_error& error) {
    EXPECT_EQ(std::string(error.what()),
              dir.file("none.scaling").string() + ": cannot open the scaling file: No such file or directory");
  }
  // A device with no end is not read without bound.
  try {
    // The second argument is the most bytes to read. The device never reports an end, so the limit
    // alone stops the read.
    read_scaling_file("/dev/zero", 100000);
    ADD_FAILURE() << "/dev/zero was read as a scaling file";
  } catch (const data_error& error) {
    EXPECT_EQ(std::string(error.what()), "/dev/zero: more than 100000 bytes, too long for a scaling file");
  }
}

// The message is compared whole, with "p" as the file name given to the parser and the line where
// the fault is noticed, which need not be where the record began.
struct bad_file {
  const char* comment;
  std::string text;
  const char* message;
};

static const bad_file bad_files[] = {
    {"empty", "", "p: line 1: expected \"synova scaling 1\""},
    {"another file", "@1.000000 3\n", "p: line 1: this is not a scaling file (its first line must be \"synova scaling 1\")"},
    {"another version", "synova scaling 2\n", "p: line 1: version \"2\" of the scaling file is not one this program reads (it reads version 1)"},
    {"no input", "synova scaling 1\ntarget \"t\" numbers 0 1 0.1 0.9\n", "p: line 2: no input in the scaling file"},
    {"no target", "synova scaling 1\ninput \"x\" none 0 1\n", "p: line 2: no target in the scaling file"},
    {"an unknown record", "synova scaling 1\noutput \"x\"\n", "p: line 2: \"output\" is neither input nor target"},
    {"an unknown method", "synova scaling 1\ninput \"x\" log 0 1\n",
     "p: line 2: \"log\" is no scaling method (minmax, zscore or none)"},
    {"a name without quotes", "synova scaling 1\ninput x none 0 1\n", "p: line 2: expected a name in double quotes"},
    {"a name that never ends", "synova scaling 1\ninput \"x none 0 1\n", "p: line 2: a name whose closing quote is missing"},
    {"an empty name", "synova scaling 1\ninput \"\" none 0 1\n", "p: line 2: an empty name"},
    {"a missing number", "synova scaling 1\ninput \"x\" zscore 0 1 0.5\n", "p: line 2: expected the standard deviation"},
    {"a malformed number", "synova scaling 1\ninput \"x\" none 0 1,5\n",
     "p: line 2: expected the largest value, not \"1,5\""},
    {"a number beyond the floats", "synova scaling 1\ninput \"x\" none 0 1e39\n",
     "p: line 2: expected the largest value, not \"1e39\""},
    {"a range upside down", "synova scaling 1\ninput \"x\" none 2 1\n", "p: line 2: the smallest value is above the largest"},
    {"a negative deviation", "synova scaling 1\ninput \"x\" zscore 0 1 0.5 -1\n", "p: line 2: a negative standard deviation"},
    {"an input twice", "synova scaling 1\ninput \"x\" none 0 1\ninput \"x\" none 0 1\n", "p: line 3: the input \"x\" twice"},
    {"more inputs than a network has",
     [] {
       std::string text = "synova scaling 1\n";
       for (int i = 0; i < 32767; ++i) text += "input \"x" + std::to_string(i) + "\" none 0 1\n";
       return text + "target \"t\" numbers 0 1 0.1 0.9\n";
     }(),
     "p: line 32768: more inputs than a network has"},
    {"an input after a target", "synova scaling 1\ninput \"x\" none 0 1\ntarget \"t\" numbers 0 1 0.1 0.9\ninput \"y\" none 0 1\n",
     "p: line 4: an input after the targets"},
    {"classes out of order", "synova scaling 1\ninput \"x\" none 0 1\ntarget \"t\" classes 2 \"b\" \"a\"\n",
     "p: line 3: the class names are not in byte order"},
    {"a class twice", "synova scaling 1\ninput \"x\" none 0 1\ntarget \"t\" classes 2 \"a\" \"a\"\n",
     "p: line 3: the class names are not in byte order"},
    {"fewer classes than counted", "synova scaling 1\ninput \"x\" none 0 1\ntarget \"t\" classes 3 \"a\" \"b\"\n",
     "p: line 3: expected a name in double quotes"},
    {"no classes", "synova scaling 1\ninput \"x\" none 0 1\ntarget \"t\" classes 0\n",
     "p: line 3: expected the number of classes, not \"0\""},
    {"outputs upside down", "synova scaling 1\ninput \"x\" none 0 1\ntarget \"t\" numbers 0 1 0.9 0.1\n",
     "p: line 3: the lowest output is not below the highest"},
    {"a target of neither kind", "synova scaling 1\ninput \"x\" none 0 1\ntarget \"t\" words\n",
     "p: line 3: \"words\" is neither classes nor numbers"},
    {"the line after a name of two lines", "synova scaling 1\ninput \"a\nb\" none 0\n",
     "p: line 3: expected the largest value"},
};

// Each text must be refused with a data_error; an exception of another type is not caught here and
// fails the test.
TEST(ScalingFile, MalformedFilesAreRefusedWithTheirLine) {
  for (const bad_file& c : bad_files) {
    SCOPED_TRACE(c.comment);
    try {
      parse_scaling(c.text, "p");
      ADD_FAILURE() << "accepted";
    } catch (const data_error& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

}  // namespace
}  // namespace synova::test
