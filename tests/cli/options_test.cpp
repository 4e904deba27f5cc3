// The command line's option parser and value checks, directly.
#include "cli/options.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace synova::cli {
namespace {

// Hands argument lists and number texts straight to the parser and the value converters, with no
// program started. The parsing tests share one table of three options: a value, a flag, and a
// value with a short name. Well-formed lines are read back through value, has and operands;
// malformed ones must throw usage_error with the exact message. The converters are tested apart
// from the table, on accepted and refused texts.
const option_spec options[] = {
    {"set", 0, "FILE", "a value"},
    {"progress", 0, "", "a flag"},
    {"output", 'o', "FILE", "with a short name"},
};

TEST(Options, ValuesFlagsAndOperands) {
  // Only the first '=' splits name from value, so "--set=x=y" gives "x=y". The later --set and -o
  // follow "--", so they are operands and do not count as options given twice.
  const std::vector<std::string> args = {"a", "--set=x=y", "-", "--progress", "-o", "out", "--", "--set", "-o"};
  const parsed_args parsed(options, args);
  EXPECT_EQ(parsed.value("set"), "x=y");
  EXPECT_TRUE(parsed.has("progress"));
  EXPECT_EQ(parsed.value("progress"), "");
  EXPECT_EQ(parsed.value("output"), "out");
  // "-" is an operand, and everything after "--" is.
  EXPECT_EQ(parsed.operands(), (std::vector<std::string>{"a", "-", "--set", "-o"}));
  EXPECT_FALSE(parsed_args(options, std::vector<std::string>{}).has("set"));
  // A value may itself start with a dash.
  EXPECT_EQ(parsed_args(options, std::vector<std::string>{"--set", "-1"}).value("set"), "-1");
}

TEST(Options, MalformedCommandLines) {
  static const struct {
    const char* comment;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"unknown long option", {"--sett", "x"}, "unknown option '--sett'"},
      {"unknown with a value", {"--sett=x"}, "unknown option '--sett'"},
      {"short options do not bundle", {"-oo"}, "unknown option '-oo'"},
      {"value missing at the end", {"--set"}, "option --set needs a value (FILE)"},
      {"flag with a value", {"--progress=1"}, "option --progress takes no value"},
      {"given twice, once by its short name", {"-o", "a", "--output", "b"}, "option --output given twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    try {
      parsed_args parsed(options, c.args);
      // Reached only if the constructor did not throw; without it a wrongly accepted line would
      // pass the test unseen.
      ADD_FAILURE() << "accepted";
    } catch (const usage_error& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST(Options, Numbers) {
  EXPECT_EQ(parse_integer("n", "+12", 0, 20), 12);
  EXPECT_EQ(parse_integer("n", "-32768", -32768, 32767), -32768);
  for (const char* bad : {"", "1.5", "12a", " 1", "0x10", "99999999999999999999", "21", "-1", "+-1", "+"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(parse_integer("n", bad, 0, 20), usage_error);
  }
  // Reals are rounded to float as the dialogue rounds them: 0.1 is the float nearest 0.1.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(parse_real("r", "0.1")), std::bit_cast<std::uint32_t>(0.1f));
  EXPECT_EQ(parse_real("r", "-2.5e-1"), -0.25f);
  EXPECT_EQ(parse_real("r", "1."), 1.0f);
  for (const char* bad : {"", " 1", "1 ", "nan", "inf", "1e39", "-", "1,5", "0x1p3"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(parse_real("r", bad), usage_error);
  }
  EXPECT_EQ(parse_integer_list("l", "2,-3,0"), (std::vector<std::int64_t>{2, -3, 0}));
  // Each number as parse_integer reads it; one beyond every integer is held at the end of the
  // range it went out of, for the caller's range check to name.
  EXPECT_EQ(parse_integer_list("l", "+2,+0"), (std::vector<std::int64_t>{2, 0}));
  EXPECT_EQ(parse_integer_list("l", "99999999999999999999,-99999999999999999999"),
            (std::vector<std::int64_t>{INT64_MAX, INT64_MIN}));
  for (const char* bad : {"", ",", "2,", ",2", "2,,3", "2;3", "2, 3", "+-2", "++2", "+", "2,+"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(parse_integer_list("l", bad), usage_error);
  }
}

}  // namespace
}  // namespace synova::cli
