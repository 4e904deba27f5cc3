// P from end to end: the built program on pipes reads a network, an observations file and a
// results file name, writes the results file, and returns to the main menu.
#include <gtest/gtest.h>

#include <string>

#include "support/e2e.hpp"
#include "support/temp_dir.hpp"
#include "support/program_texts.hpp"

namespace synova {
namespace {

using test::run_on_pipes;
using test::temp_dir;
using namespace test;

// Shown at the start and again after each propagation, so the expected texts below end with it
// wherever the program got back to the main menu.
const std::string menu = "\n\n(T)rain Neural Network\n(P)ropagate observations\n(Q)uit\n";

// The results of the four corners through difference_net.

class PropagateProgram : public ::testing::Test {
 protected:
  // Learns the banner from a run that only quits, so no test has to spell it out. This is SetUp
  // and not a constructor because the ASSERT macros return from the function, which a constructor
  // does not allow; if one fails, the test's body is not run.
  void SetUp() override {
    const test::program_result start = run_on_pipes("Q", dir_.path());
    ASSERT_EQ(start.exit_status, 255);
    // Without this check the subtraction in the next line would wrap round for an output shorter
    // than the menu.
    ASSERT_GE(start.output.size(), menu.size());
    ASSERT_EQ(start.output.substr(start.output.size() - menu.size()), menu);
    banner_and_menu_ = start.output;
  }
  // Everything the program shows after its banner and first menu; it must end with status 255.
  std::string after_banner(const std::string& input) {
    const test::program_result result = run_on_pipes(input, dir_.path());
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.output.substr(0, banner_and_menu_.size()), banner_and_menu_);
    // substr throws when its start lies past the end, so the start is held to the output's size.
    // An output cut short then gives an empty string and a failed comparison, not an exception.
    return result.output.substr(std::min(banner_and_menu_.size(), result.output.size()));
  }
  temp_dir dir_;
  std::string banner_and_menu_;
};

TEST_F(PropagateProgram, ObservationsInAnyLayoutGiveTheSameResults) {
  dir_.write("net.wts", difference_net);
  for (const auto& layout : corner_layouts) {
    SCOPED_TRACE(layout.comment);
    dir_.write("obs.txt", layout.observations);
    EXPECT_EQ(after_banner("Pnet.wts\nobs.txt\nres.txt\nQ"), propagation_prompts + menu);
    // Each layout writes to the same res.txt, so a later run must replace the earlier results and
    // not add to them.
    EXPECT_EQ(dir_.read("res.txt"), corner_results);
  }
}

// The network takes two inputs, so values are read in pairs. In "0 1 1" the pair 0 1 gives
// 0.268941, and the lone 1 is written out with no result and no line end. A word ends the reading
// in the same way: the 1 before "oops" stays alone, and the 1 1 after it is never used.
TEST_F(PropagateProgram, WhereTheObservationsEnd) {
  static const struct {
    const char* comment;
    const char* observations;
    const char* results;
  } cases[] = {
      {"an empty observations file", "", "2 1\n"},
      {"a partial last group", "0 1 1", "2 1\n0.000000 1.000000          0.268941 \n1.000000 "},
      {"a non-numeric entry after three observations", "0 0\n0 1\n1 0\n1 oops 1 1\n",
       "2 1\n0.000000 0.000000          0.500000 \n0.000000 1.000000          0.268941 \n"
       "1.000000 0.000000          0.731059 \n1.000000 "},
  };
  dir_.write("net.wts", difference_net);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    dir_.write("obs.txt", c.observations);
    EXPECT_EQ(after_banner("Pnet.wts\nobs.txt\nres.txt\nQ"), propagation_prompts + menu);
    EXPECT_EQ(dir_.read("res.txt"), c.results);
  }
}

TEST_F(PropagateProgram, OneInputTwoOutputs) {
  // Output node 0 has no weights (0.5 always), node 1 is the logistic of the input.
  dir_.write("net.wts", "@0.5 2\n2 2 \n\n   0.000000    0.000000 \n   0.000000    1.000000 \n");
  dir_.write("obs.txt", "0\n1\n");
  // Small letters choose from the menu as capitals do. The results' first line gives inputs, then
  // outputs, here 1 and 2; for the input 1, node 1 gives 1/(1+e^-1) = 0.731059.
  EXPECT_EQ(after_banner("pnet.wts\nobs.txt\nres.txt\nq"), propagation_prompts + menu);
  EXPECT_EQ(dir_.read("res.txt"),
            "1 2\n"
            "0.000000          0.500000 0.500000 \n"
            "1.000000          0.500000 0.731059 \n");
}

// The second P has a network in memory and still asks for a network file; the first
// results file is not touched by the second run.
TEST_F(PropagateProgram, EveryPropagationReadsANetworkFile) {
  dir_.write("net.wts", difference_net);
  // The weights of the two inputs are exchanged, so 1 0 sums to -1 and gives 0.268941 where the
  // first network gives 0.731059. The results thus show which network was used.
  dir_.write("swapped.wts", "@0.5 2 3 1 0 -1 1");
  dir_.write("obs.txt", "1 0");
  EXPECT_EQ(after_banner("Pnet.wts\nobs.txt\nfirst.txt\nPswapped.wts\nobs.txt\nsecond.txt\nQ"),
            propagation_prompts + menu + propagation_prompts + menu);
  EXPECT_EQ(dir_.read("first.txt"), "2 1\n1.000000 0.000000          0.731059 \n");
  EXPECT_EQ(dir_.read("second.txt"), "2 1\n1.000000 0.000000          0.268941 \n");
}

TEST_F(PropagateProgram, TheNetworkStaysCurrentForTraining) {
  dir_.write("net.wts", difference_net);
  dir_.write("obs.txt", "1 0");
  // T opens the architecture menu, the first Q goes back to the main menu and the second ends the
  // program.
  const std::string shown = after_banner("Pnet.wts\nobs.txt\nres.txt\nTQQ");
  // The last entry, to use the current network, is the one that shows that the network read by P
  // is still held.
  const std::string architecture_menu =
      "\n\n       (M)anually create architecture"
      "\n       (R)ead architecture/weights from external file"
      "\n       (Q)uit to main menu"
      "\n       (U)se current architecture/weights\n";
  EXPECT_EQ(shown, propagation_prompts + menu + architecture_menu + menu);
}

TEST_F(PropagateProgram, RefusalsAndRetries) {
  dir_.write("net.wts", difference_net);
  // The blank before the @ is what makes this file no architecture file; the numbers after it are
  // in order.
  dir_.write("bad.wts", " @0.5 2 3 1 0 1 -1");
  dir_.write("obs.txt", "1 0");
  // Each wrong name is followed by the next try. A missing file gets only a request to reenter,
  // while a file of the wrong kind brings the whole network prompt again. Names already accepted
  // are not asked for a second time.
  EXPECT_EQ(after_banner("Pmissing\nbad.wts\nnet.wts\nnone.txt\nobs.txt\nno/dir/res.txt\nres.txt\nQ"),
            read_prompt + "\nmissing not found.  Please reenter." + "This is not an architectural file." +
                read_prompt + observations_prompt + "\nnone.txt not found.  Please reenter" + results_prompt +
                "\nProblem opening no/dir/res.txt.  Reenter a different name." + menu);
  EXPECT_EQ(dir_.read("res.txt"), "2 1\n1.000000 0.000000          0.731059 \n");
}

TEST_F(PropagateProgram, NetworkWithoutInputsIsRefused) {
  // The first layer's size counts one node more than the inputs: 3 in the other networks means two
  // inputs, so 1 leaves none. The refusal comes before any prompt for observations.
  dir_.write("net.wts", "@0.5 2 1 1 0.25");
  EXPECT_EQ(after_banner("Pnet.wts\nQ"), read_prompt + "\nThis network has no inputs to propagate." + menu);
}

TEST_F(PropagateProgram, AFailedWriteIsReportedAndTheProgramGoesOn) {
  dir_.write("net.wts", difference_net);
  dir_.write("obs.txt", "1 0");
  // On Linux /dev/full can be opened, but writes to it fail as on a full disk. The error therefore
  // comes after the name was accepted, and the program returns to the menu without asking for
  // another name.
  EXPECT_EQ(after_banner("Pnet.wts\nobs.txt\n/dev/full\nQ"), propagation_prompts + "\nProblem writing /dev/full." + menu);
}

// No input here has a closing Q: the text stops at one of the three prompts. The last thing shown
// must be that prompt, with no menu after it, and after_banner still expects status 255.
TEST_F(PropagateProgram, EndOfInputAtANamePromptEndsTheProgram) {
  dir_.write("net.wts", difference_net);
  dir_.write("obs.txt", "1 0");
  static const struct {
    const char* comment;
    const char* input;
    const char* shown;
  } cases[] = {
      {"at the network prompt", "P", "\nFile containing architecture/weights \xC2\xBB"},
      {"at the observations prompt", "Pnet.wts\n",
       "\nFile containing architecture/weights \xC2\xBB\nFile containing observations to be propagated \xC2\xBB"},
      {"at the results prompt", "Pnet.wts\nobs.txt\n",
       "\nFile containing architecture/weights \xC2\xBB\nFile containing observations to be propagated "
       "\xC2\xBB\nFile to write results of propagation \xC2\xBB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    EXPECT_EQ(after_banner(c.input), c.shown);
    // A run that ends before it is given a results name must not have created a file.
    EXPECT_EQ(dir_.names(), (std::vector<std::string>{"net.wts", "obs.txt"}));
  }
}

}  // namespace
}  // namespace synova
