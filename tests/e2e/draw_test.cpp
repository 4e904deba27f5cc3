// `synova draw` from end to end: its usage and input errors (status 2, one line, nothing
// written, an old picture left whole), and the same bytes in a file or on standard output.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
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

// Fixture giving each test its own directory with two networks, two sets, an existing picture and
// a subdirectory. Commands run inside it, so the bare names in their arguments resolve there.
class Draw : public ::testing::Test {
 protected:
  Draw() {
    dir_.write("xor.wts", xor_weights_file);
    dir_.write("xor.set", xor_set);
    // The layer width 4 counts one more than the inputs: the regions case expects this network to
    // be reported as having 3.
    dir_.write("three.wts", "@1.000000 2\n4 1 \n\n   0.100000    0.200000    0.300000    0.400000 \n");
    // Five numbers in all: a pair for the XOR network takes 2 + 1 = 3, so one pair fits and two
    // numbers are left over.
    dir_.write("short.set", "0 0 0\n0 1\n");
    dir_.write("old.svg", "old picture");
    fs::create_directory(dir_.file("pictures"));
  }
  program_result run(const program_args& args) { return run_command(args, dir_.path(), {}, 60s); }
  // Must list what the constructor creates, in the order dir_.names() returns it, since the two
  // are compared as whole vectors.
  std::vector<std::string> files_before_ = {"old.svg", "pictures", "short.set", "three.wts", "xor.set", "xor.wts"};
  temp_dir dir_;
};

TEST_F(Draw, ErrorsNameTheProblemAndWriteNothing) {
  struct error_case {
    const char* comment;
    program_args args;
    std::string error;
  };
  // Ends the errors in the command line itself; errors about a file's name or contents end in a
  // plain newline without it.
  const std::string hint = "\n" + usage_hint;
  const error_case cases[] = {
      {"no network", {"draw", "-o", "old.svg"}, "draw needs a network file or --layers" + hint},
      {"two networks", {"draw", "xor.wts", "three.wts", "-o", "old.svg"}, "unexpected operand 'three.wts'" + hint},
      {"a network beside --layers", {"draw", "--layers", "2,3,1", "xor.wts", "-o", "old.svg"},
       "unexpected operand 'xor.wts'" + hint},
      {"no picture", {"draw", "xor.wts"}, "draw needs --output FILE" + hint},
      {"--seed without --layers", {"draw", "xor.wts", "--seed", "3", "-o", "old.svg"}, "--seed goes with --layers" + hint},
      {"--cells without --regions", {"draw", "xor.wts", "--cells", "50", "-o", "old.svg"},
       "--cells goes with --regions" + hint},
      {"too few cells", {"draw", "--regions", "xor.wts", "--cells", "1", "-o", "old.svg"},
       "invalid value '1' for --cells: must be from 2 to 1000" + hint},
      {"no such network", {"draw", "missing.wts", "-o", "old.svg"},
       "missing.wts: cannot open the network file: No such file or directory\n"},
      {"regions of three inputs", {"draw", "--regions", "three.wts", "-o", "old.svg"},
       "three.wts: --regions needs a network of two inputs; this one has 3\n"},
      {"a set of broken pairs", {"draw", "xor.wts", "--set", "short.set", "-o", "old.svg"},
       "short.set: 5 numbers, not a whole number of pairs of 2 inputs and 1 target\n"},
      {"a directory for the picture", {"draw", "xor.wts", "-o", "pictures"}, "pictures: cannot write the picture: Is a directory\n"},
  };
  // The cases share one directory, so anything a failing case leaves behind also fails the ones
  // after it.
  for (const error_case& c : cases) {
    SCOPED_TRACE(c.comment);
    const program_result result = run(c.args);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, "synova: " + c.error);
    EXPECT_EQ(dir_.read("old.svg"), "old picture");
    // Catches a stray file under any name, which the check of old.svg alone would miss.
    EXPECT_EQ(dir_.names(), files_before_);
  }
}

TEST_F(Draw, EachPictureIsTheSameInAFileAndOnStandardOutput) {
  const program_args pictures[] = {
      {"draw", "xor.wts"},
      {"draw", "xor.wts", "--set", "xor.set"},
      {"draw", "--layers", "2,3,1", "--seed", "1"},
      {"draw", "--regions", "xor.wts", "--set", "xor.set", "--cells", "50"},
  };
  for (const program_args& args : pictures) {
    // The last argument tells the four pictures apart: xor.wts, xor.set, 1 and 50.
    SCOPED_TRACE(args.back());
    program_args to_file = args;
    // From the second picture on, new.svg already exists, so this also covers replacing an old
    // picture.
    to_file.insert(to_file.end(), {"-o", "new.svg"});
    const program_result written = run(to_file);
    EXPECT_EQ(written.exit_status, 0) << written.errors;
    // Joined, the two streams are empty only if both are.
    EXPECT_EQ(written.output + written.errors, "");
    program_args to_stdout = args;
    to_stdout.insert(to_stdout.end(), {"-o", "-"});
    const program_result shown = run(to_stdout);
    EXPECT_EQ(shown.exit_status, 0);
    // Compares with the file written in this same round, before the next picture replaces it.
    EXPECT_EQ(shown.output, dir_.read("new.svg"));
    std::string error;
    // Equal bytes could still be equally malformed, so the picture must also parse as XML.
    EXPECT_TRUE(parse_xml(shown.output, error)) << error;
  }
}

}  // namespace
}  // namespace synova::test
