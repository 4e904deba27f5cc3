// What comes at the prompts, from end to end: lines of a megabyte, NUL bytes, and the end of
// input at every prompt in turn. The program answers or ends with status 255, never loops, and
// saves nothing it was not asked to.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <string>

#include "e2e/faults_fixture.hpp"
#include "support/e2e.hpp"
#include "support/program_texts.hpp"

namespace synova::test {
namespace {

using namespace std::chrono_literals;

TEST_F(Faults, MegabyteLinesAndNulBytesAtEveryKindOfPrompt) {
  const std::size_t megabyte = 1 << 20;
  const std::string retry = "Numeric inputs only.  Correct value »";
  {
    SCOPED_TRACE("a key prompt: every byte of the line is a key, refused once");
    pipe_session s(dir_.path());
    ASSERT_TRUE(s.expect(main_menu));
    ASSERT_TRUE(s.send("T"));
    ASSERT_TRUE(s.expect(architecture_menu_end));
    ASSERT_TRUE(s.send(std::string(megabyte, 'x') + "\n" + std::string(1, '\0') + "Q", 60000ms));
    ASSERT_TRUE(s.expect(main_menu, 60000ms));
    ASSERT_TRUE(s.send("Q"));
    EXPECT_EQ(s.wait_exit(60000ms).exit_status, 255);
    const std::string refusal = "\nValid options are M,R,Q,U.  Please reenter.";
    std::size_t refusals = 0;
    for (std::size_t at = s.transcript().find(refusal); at != std::string::npos;
         at = s.transcript().find(refusal, at + refusal.size()))
      ++refusals;
    EXPECT_EQ(refusals, megabyte + 2);
  }
  {
    SCOPED_TRACE("name and number prompts");
    const std::string long_name(megabyte, 'n');
    pipe_session s(dir_.path());
    ASSERT_TRUE(s.expect(main_menu));
    ASSERT_TRUE(s.send(std::string("\0", 1)));
    ASSERT_TRUE(s.expect("\nOnly T,P,Q are allowed.  Try again."));
    ASSERT_TRUE(s.send("TR"));
    ASSERT_TRUE(s.expect(read_prompt));
    ASSERT_TRUE(s.send(long_name + "\n", 60000ms));
    ASSERT_TRUE(s.expect("\n" + long_name + " not found.  Please reenter.", 60000ms));
    // A name ends at a NUL byte, as in C.
    ASSERT_TRUE(s.send(std::string("nothere\0xor.wts\n", 16)));
    ASSERT_TRUE(s.expect("\nnothere not found.  Please reenter."));
    ASSERT_TRUE(s.send("xor.wts\n"));
    ASSERT_TRUE(s.expect("\nLearning rate   (default is 1.000000)»"));
    ASSERT_TRUE(s.send(std::string(megabyte, '9') + "\n", 60000ms));
    ASSERT_TRUE(s.expect(retry, 60000ms));
    ASSERT_TRUE(s.send(std::string(megabyte, 'a') + "\n", 60000ms));
    ASSERT_TRUE(s.expect(retry, 60000ms));
    ASSERT_TRUE(s.send(std::string("\0\n", 2)));
    ASSERT_TRUE(s.expect(retry));
    ASSERT_TRUE(s.send("0.5" + std::string(megabyte, ' ') + "and more\n", 60000ms));
    ASSERT_TRUE(s.expect("Error tolerance > 0 (default is 0.000000)»", 60000ms));
    ASSERT_TRUE(s.send("0\nendless.set\n4\n"));
    ASSERT_TRUE(s.expect(menu_bottom));
    ASSERT_TRUE(s.send("b"));
    ASSERT_TRUE(s.expect("\nOld ß = 0.500000   New ß = "));
    ASSERT_TRUE(s.send("\nA"));
    ASSERT_TRUE(s.expect(main_menu));
    ASSERT_TRUE(s.send("Q"));
    EXPECT_EQ(s.wait_exit().exit_status, 255);
  }
}

// Standard input ends at each prompt in turn: the program ends with 255, saving nothing, and
// never waits on or loops at the end of input. A training run whose keys have ended goes on to
// convergence, which is why these runs train on a set that converges.
TEST_F(Faults, EndOfInputAtEveryPromptEndsTheProgram) {
  static const struct {
    const char* prompt;
    const char* input;
  } cases[] = {
      {"main menu", ""},
      {"architecture menu", "T"},
      {"network file name", "TR"},
      {"learning rate", "TRxor.wts\n"},
      {"error tolerance", "TRxor.wts\n\n"},
      {"training set name", "TRxor.wts\n\n0.1\n"},
      {"count of pairs (0: no block)", "TRxor.wts\n\n0.1\nxor.set\n"},
      {"number of layers", "TM"},
      {"number of inputs", "TM3\n"},
      {"hidden layer width", "TM3\n2\n"},
      {"number of outputs", "TM3\n2\n3\n"},
      {"random seed", "TM3\n2\n3\n1\n"},
      {"training menu, then convergence and its save prompt", "TRxor.wts\n\n0.1\nxor.set\n4\n"},
      {"continue training?", "TRxor.wts\n\n0.1\nxor.set\n4\n\n"},
      {"new tolerance after continuing", "TRxor.wts\n\n0.1\nxor.set\n4\n\ny"},
      {"status: continue?", "TRxor.wts\n\n0\nendless.set\n4\nx"},
      {"status: option?", "TRxor.wts\n\n0\nendless.set\n4\nxn"},
      {"new learning rate", "TRxor.wts\n\n0.1\nxor.set\n4\nb"},
      {"new tolerance", "TRxor.wts\n\n0.1\nxor.set\n4\ne"},
      {"weights save prompt after W", "TRxor.wts\n\n0\nendless.set\n4\nw"},
      {"observations file name", "Pxor.wts\n"},
      {"results file name", "Pxor.wts\nxor.obs\n"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.prompt);
    const program_result result = run_on_pipes(row.input, dir_.path(), {}, 60000ms);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(dir_.names(), fixture_names);
  }
}

}  // namespace
}  // namespace synova::test
