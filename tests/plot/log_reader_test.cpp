// The log reader: every form the log writer gives is read exactly; everything else is refused
// with the line at fault, and nothing is handed over.
#include "plot/log_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace synova {
namespace {

// Each header line opens a new section, so the number of headers in a text sets how many sections
// must come back. A header directly followed by another still gives a section, with no passes in
// it.
TEST(LogReader, ReadsSectionsAsWritten) {
  struct good_case {
    const char* comment;
    std::string text;
    // The outer index is the section, the inner one the row. `passes` and `errors` run in
    // parallel, so a new case needs the same shape in both: two sections with two rows and one row
    // are `{{1, 2}, {1}}` beside `{{0.9, 0.8}, {0.4}}`.
    std::vector<std::vector<long long>> passes;
    std::vector<std::vector<double>> errors;
  };
  static const std::vector<good_case> cases = {
      {"one section as the writer gives it", "pass,max_error\n1,0.500000\n2,0.250000\n7,0.125000\n",
       {{1, 2, 7}}, {{0.5, 0.25, 0.125}}},
      {"no line end after the last line", "pass,max_error\n1,0.500000\n3,0.750000", {{1, 3}}, {{0.5, 0.75}}},
      {"CR LF line ends", "pass,max_error\r\n1,0.500000\r\n2,0.000000\r\n", {{1, 2}}, {{0.5, 0.0}}},
      {"a second section starts again from pass 1",
       "pass,max_error\n1,0.900000\n2,0.800000\npass,max_error\n1,0.400000\n", {{1, 2}, {1}}, {{0.9, 0.8}, {0.4}}},
      {"a section that ended before its first pass", "pass,max_error\npass,max_error\n5,1.000000\n", {{}, {5}},
       {{}, {1.0}}},
      {"other decimal forms of the error", "pass,max_error\n1,2\n2,.5\n3,1e-3\n4,3.25E+1\n", {{1, 2, 3, 4}},
       {{2.0, 0.5, 0.001, 32.5}}},
      {"pass numbers beyond 32 bits", "pass,max_error\n1,0.1\n9000000000000000000,0.2\n",
       {{1, 9000000000000000000LL}}, {{0.1, 0.2}}},
  };
  for (const good_case& c : cases) {
    SCOPED_TRACE(c.comment);
    std::vector<log_section> sections;
    std::string error;
    // An ASSERT leaves the whole test, so after a refused text the remaining cases do not run. The
    // message streamed in is the reader's own reason.
    ASSERT_TRUE(parse_log(c.text, sections, error)) << error;
    // The counts must agree before the loop, which indexes the expected lists by the reader's
    // section number.
    ASSERT_EQ(sections.size(), c.passes.size());
    for (std::size_t s = 0; s < sections.size(); ++s) {
      EXPECT_EQ(sections[s].passes, c.passes[s]);
      // Doubles are compared exactly, with no tolerance: `1e-3` in the text must give the same
      // double as the literal 0.001.
      EXPECT_EQ(sections[s].errors, c.errors[s]);
    }
  }
}

TEST(LogReader, ReadsTheMeasuresAndTheHeldOutColumns) {
  std::vector<log_section> sections;
  std::string error;
  // Three header forms in one text: four columns, seven, then two. Each header decides the columns
  // of the rows below it, and the passes may start again from 1 after it.
  ASSERT_TRUE(parse_log("pass,max_error,mse,within\n1,0.500000,0.0625,3\n4,0.250000,1.5e-07,4\n"
                        "pass,max_error,mse,within,val_max_error,val_mse,val_within\n"
                        "1,0.900000,0.25,0,0.800000,0.125,1\n"
                        "pass,max_error\n1,0.400000\n",
                        sections, error))
      << error;
  ASSERT_EQ(sections.size(), 3u);
  const log_section& measured = sections[0];
  EXPECT_TRUE(measured.measured);
  EXPECT_FALSE(measured.validated);
  EXPECT_EQ(measured.passes, (std::vector<long long>{1, 4}));
  EXPECT_EQ(measured.errors, (std::vector<double>{0.5, 0.25}));
  EXPECT_EQ(measured.mse, (std::vector<double>{0.0625, 1.5e-07}));
  // The counts are whole numbers in the text but are held as doubles, like the other measures, so
  // `values` can hand out any column as the same vector type.
  EXPECT_EQ(measured.within, (std::vector<double>{3, 4}));
  EXPECT_EQ(*measured.values(log_measure::mse, false), measured.mse);
  // The second argument asks for the held-out column. A column the section's header did not name
  // comes back as a null pointer, which keeps it apart from a column that has no rows.
  EXPECT_EQ(measured.values(log_measure::mse, true), nullptr);

  const log_section& validated = sections[1];
  EXPECT_TRUE(validated.validated);
  EXPECT_EQ(validated.val_errors, (std::vector<double>{0.8}));
  EXPECT_EQ(validated.val_mse, (std::vector<double>{0.125}));
  EXPECT_EQ(validated.val_within, (std::vector<double>{1}));
  EXPECT_EQ(*validated.values(log_measure::within, true), validated.val_within);
  // `max_error` is answered from `errors`, whichever header form the section had.
  EXPECT_EQ(*validated.values(log_measure::max_error, false), validated.errors);

  // A log written before the measures: max_error alone.
  const log_section& old = sections[2];
  EXPECT_FALSE(old.measured);
  EXPECT_EQ(*old.values(log_measure::max_error, false), (std::vector<double>{0.4}));
  EXPECT_EQ(old.values(log_measure::mse, false), nullptr);
  // The old form has its `max_error` for the training pairs only, so even this measure is null
  // when the held-out one is asked for.
  EXPECT_EQ(old.values(log_measure::max_error, true), nullptr);
}

TEST(LogReader, RefusesMeasuresThatAreNotAsWritten) {
  const std::string header = "pass,max_error,mse,within\n";
  const std::string held_out = "pass,max_error,mse,within,val_max_error,val_mse,val_within\n";
  struct bad_case {
    const char* comment;
    std::string text;
    std::string error;
  };
  static const std::vector<bad_case> cases = {
      {"a field short", header + "1,0.5,0.25\n", "2: not a log line: expected 4 fields, as the section's header"},
      {"the old form under the new header", header + "1,0.5\n",
       "2: not a log line: expected 4 fields, as the section's header"},
      {"a field too many", header + "1,0.5,0.25,3,4\n", "2: the within is not a whole number from 0 on"},
      {"a negative mse", header + "1,0.5,-0.25,3\n", "2: the mse is not a number from 0 on"},
      {"a fractional within", header + "1,0.5,0.25,2.5\n", "2: the within is not a whole number from 0 on"},
      {"a negative within", header + "1,0.5,0.25,-1\n", "2: the within is not a whole number from 0 on"},
      {"the held-out columns missing", held_out + "1,0.5,0.25,3\n",
       "2: not a log line: expected 7 fields, as the section's header"},
      {"a held-out mse that is no number", held_out + "1,0.5,0.25,3,0.4,nan,1\n",
       "2: the val_mse is not a number from 0 on"},
      {"a held-out count that is a word", held_out + "1,0.5,0.25,3,0.4,0.2,all\n",
       "2: the val_within is not a whole number from 0 on"},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.comment);
    std::vector<log_section> sections;
    std::string error;
    EXPECT_FALSE(parse_log(c.text, sections, error));
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(sections.empty());
  }
}

TEST(LogReader, RefusesWhatIsNoLogNamingTheLine) {
  const std::string no_line = "not a log line: expected a pass number, a comma and the pass's error";
  const std::string bad_pass = "the pass number is not a whole number from 1 on";
  const std::string bad_error = "the max_error is not a number from 0 on";
  const std::string no_header = "1: not a log: the first line must be a log's header";
  struct bad_case {
    const char* comment;
    std::string text;
    std::string error;
  };
  static const std::vector<bad_case> cases = {
      {"empty", "",
       "1: not a log: the file is empty (a log begins with its header, \"pass,max_error,mse,within\")"},
      {"another header", "pass,error\n1,0.5\n", no_header},
      {"the header in another case", "Pass,Max_Error\n", no_header},
      {"no header", "1,0.500000\n", no_header},
      {"a training set", "0 0 0\n0 1 1\n", no_header},
      {"a header with a column too many", "pass,max_error,mse,within,val_max_error\n", no_header},
      {"a blank line", "pass,max_error\n1,0.5\n\n2,0.4\n", "3: " + no_line},
      {"no comma", "pass,max_error\n1 0.5\n", "2: " + no_line},
      {"a word for the error", "pass,max_error\n1,abc\n", "2: " + bad_error},
      {"no error", "pass,max_error\n1,\n", "2: " + bad_error},
      {"a negative error", "pass,max_error\n1,-0.5\n", "2: " + bad_error},
      {"an error with a plus sign", "pass,max_error\n1,+0.5\n", "2: " + bad_error},
      {"an infinite error", "pass,max_error\n1,inf\n", "2: " + bad_error},
      {"an error not a number", "pass,max_error\n1,nan\n", "2: " + bad_error},
      {"an error beyond double", "pass,max_error\n1,1e999\n", "2: " + bad_error},
      {"a third field", "pass,max_error\n1,0.5,7\n", "2: " + bad_error},
      {"a blank after the error", "pass,max_error\n1,0.5 \n", "2: " + bad_error},
      {"a NUL byte in the error", std::string("pass,max_error\n1,0.5\0\n", 22), "2: " + bad_error},
      {"pass 0", "pass,max_error\n0,0.5\n", "2: " + bad_pass},
      {"a negative pass", "pass,max_error\n-1,0.5\n", "2: " + bad_pass},
      {"a fractional pass", "pass,max_error\n1.5,0.5\n", "2: " + bad_pass},
      {"a blank before the pass", "pass,max_error\n 1,0.5\n", "2: " + bad_pass},
      {"a pass beyond 64 bits", "pass,max_error\n99999999999999999999,0.5\n", "2: " + bad_pass},
      {"a pass repeated", "pass,max_error\n1,0.5\n1,0.4\n",
       "3: pass 1 follows pass 1: the passes of a section must increase"},
      {"passes going back", "pass,max_error\n1,0.5\n5,0.4\n3,0.3\n",
       "4: pass 3 follows pass 5: the passes of a section must increase"},
      {"going back in the second section",
       "pass,max_error\n1,0.5\n2,0.4\npass,max_error\n3,0.3\n2,0.2\n",
       "6: pass 2 follows pass 3: the passes of a section must increase"},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.comment);
    // The output starts with a marker section, so a refusal must leave the caller's data as it
    // was. An empty vector could not tell untouched from cleared. Cases with good rows before the
    // fault also show that no partial result gets out.
    std::vector<log_section> sections(1);
    sections[0].passes = {42};
    std::string error;
    EXPECT_FALSE(parse_log(c.text, sections, error));
    EXPECT_EQ(error, c.error);
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].passes, std::vector<long long>{42});
  }
}

// A fault in the content reads path, colon, line number, then the message `parse_log` would give.
// A file that cannot be opened has no line, so its message follows the path directly.
TEST(LogReader, FileErrorsNameTheFile) {
  test::temp_dir dir;
  dir.write("good.csv", "pass,max_error\n1,0.5\n");
  dir.write("bad.csv", "pass,max_error\n1,0.5\nx\n");
  std::vector<log_section> sections;
  std::string error;
  ASSERT_TRUE(read_log(dir.file("good.csv"), sections, error)) << error;
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections[0].errors, std::vector<double>{0.5});

  const std::string bad = dir.file("bad.csv");
  EXPECT_FALSE(read_log(bad, sections, error));
  EXPECT_EQ(error, bad + ":3: not a log line: expected a pass number, a comma and the pass's error");
  const std::string missing = dir.file("missing.csv");
  EXPECT_FALSE(read_log(missing, sections, error));
  // The ending is the system's own text for the error, so this expectation depends on the
  // platform's wording.
  EXPECT_EQ(error, missing + ": cannot open the log: No such file or directory");
  // On Linux a directory can be opened for reading and fails only when read, yet the reader must
  // report it as a failure to open.
  EXPECT_FALSE(read_log(dir.path(), sections, error));
  EXPECT_EQ(error, dir.path().string() + ": cannot open the log: Is a directory");
}

}  // namespace
}  // namespace synova
