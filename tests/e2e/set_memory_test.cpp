// A training set is held in its own size: the program's peak resident memory, as the kernel
// counts it, while it trains on a generated set of 128 MiB of floats, on every face that reads
// a set from a file.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/e2e.hpp"
#include "support/program_texts.hpp"
#include "support/temp_dir.hpp"

namespace synova::test {
namespace {

using namespace std::chrono_literals;

// 2047 inputs and a target per pair, 16385 pairs: just over 2^25 floats, where a block grown by
// doubling holds twice the numbers while it moves them, and few enough pairs for the dialogue's
// count. Two bytes of text per number, so the file is a quarter of the floats.
constexpr int inputs = 2047;
constexpr int big_pairs = (1 << 25) / (inputs + 1) + 1;
constexpr long set_kb = long{big_pairs} * (inputs + 1) * long{sizeof(float)} / 1024;
const std::string pair_line = [] {
  std::string line;
  for (int i = 0; i <= inputs; ++i) line += i % 2 == 0 ? "1 " : "0 ";
  line.back() = '\n';
  return line;
}();
const program_args train_args = {
    "train", "--layers", std::to_string(inputs) + ",2,1", "--rate", "1", "--tolerance", "1", "--max-passes", "1"};

enum class face { file, pipe, dialogue };

class SetMemoryE2E : public ::testing::Test {
 protected:
  SetMemoryE2E() {
    // Written a line at a time: the test's own memory at the fork counts in the program's peak.
    std::ofstream big(dir_.file("big.set"));
    for (int p = 0; p < big_pairs; ++p) big << pair_line;
    big.close();
    EXPECT_TRUE(big) << "cannot write the generated set";
    dir_.write("one.set", pair_line);
  }

  // The peak resident memory of training on the first `pairs` pairs of `set`, in KiB.
  long peak_kb(face how, const std::string& set, int pairs) {
    if (how == face::file) {
      program_args args = train_args;
      args.insert(args.end(), {"--set", set});
      const program_result result = run_command(args, dir_.path(), {}, 30s);
      EXPECT_EQ(result.exit_status, 0) << result.errors;
      EXPECT_EQ(result.output.substr(0, 22), "converged in 1 passes,");
      return result.peak_resident_kb;
    }
    if (how == face::pipe) {
      program_args args = train_args;
      args.insert(args.end(), {"--set", "/dev/stdin"});
      pipe_session s(dir_.path(), {}, args);
      std::ifstream text(dir_.file(set));
      for (std::string line; std::getline(text, line);) {
        if (!s.send(line + "\n", 30s)) break;
      }
      s.close_input();
      const program_result result = s.wait_exit(30s);
      EXPECT_EQ(result.exit_status, 0) << result.errors;
      EXPECT_EQ(result.output.substr(0, 22), "converged in 1 passes,");
      return result.peak_resident_kb;
    }
    // T, M: the network by hand (seed 1, rate 1, tolerance 1), then the set and its count.
    pipe_session s(dir_.path());
    EXPECT_TRUE(s.expect("\n(Q)uit\n"));
    EXPECT_TRUE(s.send("TM3\n" + std::to_string(inputs) + "\n2\n1\n1\n1\n1\n"));
    EXPECT_TRUE(s.expect("\nTraining Set\xC2\xBB"));
    EXPECT_TRUE(s.send(set + "\n" + std::to_string(pairs) + "\n"));
    EXPECT_TRUE(s.expect("***** Training Completed in 1 cycles *****" + save_prompt, 30s));
    EXPECT_TRUE(s.send("\n"));
    EXPECT_TRUE(s.expect("\nContinue training?"));
    EXPECT_TRUE(s.send("nQ"));
    const program_result result = s.wait_exit(30s);
    EXPECT_EQ(result.exit_status, 255);
    return result.peak_resident_kb;
  }

  temp_dir dir_;
};

TEST_F(SetMemoryE2E, PeakMemoryIsTheSetsFloatsAndTheProgramsOwnWithinATenth) {
  if (address_sanitizer_build) GTEST_SKIP() << "AddressSanitizer's shadow memory adds an eighth to every block";
  struct face_case {
    const char* comment;
    face how;
  };
  static const face_case cases[] = {
      {"the command line, a regular file: its count is unknown until it is read", face::file},
      {"the command line, a pipe: its size is unknown too", face::pipe},
      {"the dialogue, a regular file with the count typed", face::dialogue},
  };
  for (const face_case& c : cases) {
    SCOPED_TRACE(c.comment);
    // The program, the network and the reading buffers: the same run on a set of one pair.
    const long program_kb = peak_kb(c.how, "one.set", 1);
    const long peak = peak_kb(c.how, "big.set", big_pairs);
    EXPECT_GE(peak, set_kb) << "the set was not held: the figure measures nothing";
    EXPECT_LE(peak, program_kb + set_kb + set_kb / 10)
        << "the program alone takes " << program_kb << " KiB, the set's floats " << set_kb << " KiB";
  }
}

}  // namespace
}  // namespace synova::test
