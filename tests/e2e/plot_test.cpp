// `synova plot` from end to end: its usage and input errors (status 2, one line, nothing
// written), the legend's names, standard output, the same bytes for the same logs, and the
// sweep recipe's picture as shipped.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e.hpp"
#include "support/program_texts.hpp"
#include "support/temp_dir.hpp"
#include "support/xml_tree.hpp"

namespace synova::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Three steps up from tests/e2e/plot_test.cpp lead to tests/e2e, then tests, then the root that
// holds examples. The path must be absolute, since the recipe test changes directory before it
// uses it.
const fs::path examples = fs::path(__FILE__).parent_path().parent_path().parent_path() / "examples";
const char* const good_log = "pass,max_error\n1,0.500000\n2,0.250000\n";

// GoogleTest builds the fixture anew for each test, so a test starts with these two logs alone.
// The exact directory listings below depend on that: a file added here must be added to them too.
class Plot : public ::testing::Test {
 protected:
  Plot() {
    dir_.write("good.csv", good_log);
    dir_.write("bad.csv", "pass,max_error\n1,0.500000\n1,0.250000\n");
  }
  // The program runs inside the temporary directory, so the bare file names in the arguments and
  // in the expected messages are relative to it.
  program_result run(const program_args& args) { return run_command(args, dir_.path(), {}, 60s); }
  temp_dir dir_;
};

TEST_F(Plot, UsageErrorsNameTheProblemAndWriteNothing) {
  struct usage_case {
    const char* comment;
    program_args args;
    // The message without its "synova: " prefix and the usage hint, which the loop adds.
    std::string error;
  };
  // Messages name the long option even where -o was typed. The last case asks for the mse of a log
  // that has none, yet expects the complaint about the options: they are checked before the log's
  // columns.
  const usage_case cases[] = {
      {"no log", {"plot", "-o", "out.svg"}, "plot needs at least one log file"},
      {"no picture", {"plot", "good.csv"}, "plot needs --output FILE"},
      {"-o without its file", {"plot", "good.csv", "-o"}, "option --output needs a value (FILE)"},
      {"an empty file name", {"plot", "good.csv", "--output="}, "invalid value '' for --output: not a file name"},
      {"a tolerance that is a word", {"plot", "good.csv", "-o", "out.svg", "--tolerance", "small"},
       "invalid value 'small' for --tolerance: not a number"},
      {"a tolerance with text after it", {"plot", "good.csv", "-o", "out.svg", "--tolerance=0.1x"},
       "invalid value '0.1x' for --tolerance: not a number"},
      {"an unknown option", {"plot", "good.csv", "-o", "out.svg", "--colour"}, "unknown option '--colour'"},
      {"a value for --linear", {"plot", "good.csv", "-o", "out.svg", "--linear=yes"},
       "option --linear takes no value"},
      {"-o twice", {"plot", "good.csv", "-o", "a.svg", "-o", "b.svg"}, "option --output given twice"},
      {"a measure of no log", {"plot", "good.csv", "-o", "out.svg", "--measure", "accuracy"},
       "invalid value 'accuracy' for --measure: max_error, mse or within"},
      {"a tolerance line on the mse", {"plot", "good.csv", "-o", "out.svg", "--measure", "mse", "--tolerance", "0.1"},
       "--tolerance goes with --measure max_error"},
  };
  for (const usage_case& c : cases) {
    SCOPED_TRACE(c.comment);
    const program_result result = run(c.args);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, "synova: " + c.error + "\n" + usage_hint);
    // The cases share one directory, so an exact listing catches a picture or a temporary file
    // left by this case or an earlier one.
    EXPECT_EQ(dir_.names(), (std::vector<std::string>{"bad.csv", "good.csv"}));
  }
}

TEST_F(Plot, AFileThatIsNoLogLeavesTheOldPictureAsItWas) {
  dir_.write("out.svg", "old picture");
  // The leading dash would make this name an option; only after -- can it be given as a log.
  dir_.write("-x.set", "0 0 0\n");
  fs::create_directory(dir_.file("pictures"));
  struct input_case {
    const char* comment;
    program_args args;
    std::string error;
  };
  // In the first case the good log comes before the bad one, so a picture begun before every log
  // had been read would show as a changed out.svg.
  const input_case cases[] = {
      {"passes not increasing", {"plot", "good.csv", "bad.csv", "-o", "out.svg"},
       "bad.csv:3: pass 1 follows pass 1: the passes of a section must increase"},
      {"a training set after --", {"plot", "good.csv", "-o", "out.svg", "--", "-x.set"},
       "-x.set:1: not a log: the first line must be a log's header"},
      {"no such log", {"plot", "missing.csv", "-o", "out.svg"},
       "missing.csv: cannot open the log: No such file or directory"},
      {"the mse of a log that has none", {"plot", "good.csv", "-o", "out.svg", "--measure", "mse"},
       "good.csv: the log has no mse column (it holds max_error only)"},
      {"a directory for the picture", {"plot", "good.csv", "-o", "pictures"},
       "pictures: cannot write the picture: Is a directory"},
      {"no such directory", {"plot", "good.csv", "-o", "no/such.svg"},
       "no/such.svg: cannot write the picture: No such file or directory"},
  };
  for (const input_case& c : cases) {
    SCOPED_TRACE(c.comment);
    const program_result result = run(c.args);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.output, "");
    // Unlike a usage error, a bad input gets its one line without the usage hint.
    EXPECT_EQ(result.errors, "synova: " + c.error + "\n");
    EXPECT_EQ(dir_.read("out.svg"), "old picture");
    EXPECT_EQ(dir_.names(), (std::vector<std::string>{"-x.set", "bad.csv", "good.csv", "out.svg", "pictures"}));
  }
}

TEST_F(Plot, TheLegendNamesEachFileAndEachSectionOfAFileWithSeveral) {
  // The second header begins a second section, which is why its pass 1 may follow pass 2 here but
  // not in bad.csv.
  dir_.write("two.csv", std::string(good_log) + good_log);
  ASSERT_EQ(run({"plot", "good.csv", "two.csv", "-o", "out.svg"}).exit_status, 0);
  std::string error;
  const std::optional<xml_element> root = parse_xml(dir_.read("out.svg"), error);
  ASSERT_TRUE(root) << error;
  std::vector<std::string> legend;
  // The picture may hold other texts; only those that contain a log's file name are taken as
  // legend entries.
  for (const xml_element* t : root->find_all("text"))
    if (t->text.find(".csv") != std::string::npos) legend.push_back(t->text);
  EXPECT_EQ(legend, (std::vector<std::string>{"good.csv", "two.csv, section 1", "two.csv, section 2"}));
}

TEST_F(Plot, TheSameLogsGiveTheSameBytesInAFileOrOnStandardOutput) {
  dir_.write("other.csv", "pass,max_error\n1,0.123456\n7,0.654321\n70,0.010000\n");
  const program_result to_file = run({"plot", "good.csv", "other.csv", "--tolerance", "0.05", "-o", "a.svg"});
  EXPECT_EQ(to_file.exit_status, 0);
  EXPECT_EQ(to_file.output + to_file.errors, "");
  // The options are placed and spelled differently from the first run, but the logs keep their
  // order; neither the spelling nor the output's name may reach the picture.
  const program_result to_stdout = run({"plot", "--tolerance=0.05", "-o", "-", "good.csv", "other.csv"});
  EXPECT_EQ(to_stdout.exit_status, 0);
  EXPECT_EQ(to_stdout.errors, "");
  EXPECT_EQ(to_stdout.output, dir_.read("a.svg"));
  // Two empty pictures would also be equal, so the start of the text is checked as well.
  EXPECT_TRUE(to_stdout.output.starts_with("<?xml"));
}

// A log of train --validate and one of the old form, drawn together: the old one as it was, the
// new one with its validation curve and the dot on its best pass.
TEST_F(Plot, DrawsTheLogsOfTrainingWithValidationBesideOldOnes) {
  // Each line is two inputs and one target, to fit the layers 2,3,1; the same file serves as the
  // validation set.
  dir_.write("xor.set", "0 0 0\n0 1 1\n1 0 1\n1 1 0\n");
  ASSERT_EQ(run({"train", "--layers", "2,3,1", "--seed", "1", "--rate", "1", "--tolerance", "0.1", "--set", "xor.set",
                 "--validate", "xor.set", "--log", "held.csv"})
                .exit_status,
            0);
  const program_result drawn = run({"plot", "held.csv", "good.csv", "-o", "-"});
  ASSERT_EQ(drawn.exit_status, 0) << drawn.errors;
  std::string error;
  const std::optional<xml_element> root = parse_xml(drawn.output, error);
  ASSERT_TRUE(root) << error;
  std::vector<std::string> classes;
  for (const xml_element* p : root->find_all("polyline")) classes.push_back(p->attribute("class"));
  // Curves come in the order of the logs: held.csv's own curve and its validation curve, then the
  // single curve of good.csv.
  EXPECT_EQ(classes, (std::vector<std::string>{"curve", "validation", "curve"}));
  int dots = 0;
  for (const xml_element* c : root->find_all("circle")) dots += c->attribute("class") == "best";
  EXPECT_EQ(dots, 1);
  // held.csv is drawn alone here because good.csv holds max_error only and would be refused for
  // this measure.
  EXPECT_EQ(run({"plot", "held.csv", "--measure", "within", "-o", "within.svg"}).exit_status, 0);
}

// A log saved by an editor that marks UTF-8 with a byte-order mark reads as the log it holds,
// as one with CR LF line ends does.
TEST_F(Plot, ALogWithAByteOrderMarkReadsAsWithout) {
  // Both versions are written under the one name run.csv, since the legend shows the file name and
  // two names would give different bytes.
  dir_.write("run.csv", "\xEF\xBB\xBF" + std::string(good_log));
  const program_result marked = run({"plot", "run.csv", "-o", "marked.svg"});
  EXPECT_EQ(marked.exit_status, 0) << marked.errors;
  dir_.write("run.csv", good_log);
  ASSERT_EQ(run({"plot", "run.csv", "-o", "plain.svg"}).exit_status, 0);
  EXPECT_EQ(dir_.read("marked.svg"), dir_.read("plain.svg"));
  // The mark is taken only where a file begins.
  dir_.write("inside.csv", std::string(good_log) + "\xEF\xBB\xBF" + good_log);
  EXPECT_EQ(run({"plot", "inside.csv", "-o", "inside.svg"}).errors,
            "synova: inside.csv:4: the pass number is not a whole number from 1 on\n");
}

// The sweep recipe's nine runs drawn as the guide shows: the shipped picture, byte for byte.
TEST_F(Plot, TheSweepRecipeDrawsTheShippedPicture) {
  // Changing directory first puts the recipe's runs directory and summary.txt into the temporary
  // directory. The script gets the built program as its argument, and its output and errors go to
  // summary.txt to be shown on failure.
  const std::string command = "cd '" + dir_.path().string() + "' && '" + (examples / "sweep" / "sweep.sh").string() +
                              "' '" + SYNOVA_BINARY + "' >summary.txt 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << dir_.read("summary.txt");
  // The comparison covers training as well as drawing: a wanted change to either that alters the
  // picture needs sweep.svg made again.
  EXPECT_EQ(dir_.read("runs/sweep.svg"), file_bytes(examples / "sweep" / "sweep.svg"));
}

}  // namespace
}  // namespace synova::test
