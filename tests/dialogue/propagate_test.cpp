// Propagation through the scripted console: the results file byte for byte for every shape
// of observations file, the dialogue and its messages, refusals and failed writes.
#include "dialogue/propagate.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/safe_save.hpp"
#include "console/fatal.hpp"
#include "support/fatal_expect.hpp"
#include "support/network_builder.hpp"
#include "support/scripted_console.hpp"
#include "support/in_temp_dir.hpp"
#include "support/temp_dir.hpp"
#include "support/program_texts.hpp"

namespace synova {
namespace {

namespace fs = std::filesystem;
using test::scoped_network;
using test::scripted_console;
using namespace test;



// One input, two outputs: node 0 has no weights (0.5 always), node 1 is the logistic of the input.
const std::string one_in_two_out_net = "@0.5 2 2 2 0 0 0 1";


class Propagate : public in_temp_dir {
 protected:
  // Propagates `observations` through the network file `net_text`; the console's output.
  std::string run(const std::string& net_text, const std::string& observations) {
    dir_.write("net.wts", net_text);
    dir_.write("obs.txt", observations);
    scripted_console console("net.wts\nobs.txt\nres.txt\n");
    propagate(n_.get());
    return console.output();
  }
  scoped_network n_{{2, 1}};
};

TEST_F(Propagate, ResultsFileForEveryLayoutOfObservations) {
  for (const auto& layout : corner_layouts) {
    SCOPED_TRACE(layout.comment);
    EXPECT_EQ(run(difference_net, layout.observations), propagation_prompts);
    EXPECT_EQ(dir_.read("res.txt"), corner_results);
    EXPECT_EQ(dir_.names(), (std::vector<std::string>{"net.wts", "obs.txt", "res.txt"}));
  }
}

TEST_F(Propagate, WhereTheObservationsEnd) {
  static const struct {
    const char* comment;
    const char* observations;
    const char* results;
  } cases[] = {
      {"an empty file", "", "2 1\n"},
      {"white space only", " \n\t\n", "2 1\n"},
      {"a partial last group", "0 1 1", "2 1\n0.000000 1.000000          0.268941 \n1.000000 "},
      {"a non-numeric entry after three observations, inside the fourth", "0 0 0 1 1 0 1 x 1 1",
       "2 1\n0.000000 0.000000          0.500000 \n0.000000 1.000000          0.268941 \n"
       "1.000000 0.000000          0.731059 \n1.000000 "},
      {"a non-numeric entry where an observation begins", "1 0 end 1 1",
       "2 1\n1.000000 0.000000          0.731059 \n"},
      {"a lone sign", "1 0 - 1", "2 1\n1.000000 0.000000          0.731059 \n"},
      {"a number beyond the float range", "1 0 1e39 1", "2 1\n1.000000 0.000000          0.731059 \n"},
      {"inputs are written as stored, not as typed", "0.1 1e-7 2 2.0000001 -0 0",
       "2 1\n0.100000 0.000000          0.524979 \n2.000000 2.000000          0.500000 \n"
       "-0.000000 0.000000          0.500000 \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    EXPECT_EQ(run(difference_net, c.observations), propagation_prompts);
    EXPECT_EQ(dir_.read("res.txt"), c.results);
  }
}

TEST_F(Propagate, OneInputTwoOutputs) {
  EXPECT_EQ(run(one_in_two_out_net, "0\n-1\n"), propagation_prompts);
  EXPECT_EQ(dir_.read("res.txt"),
            "1 2\n"
            "0.000000          0.500000 0.500000 \n"
            "-1.000000          0.500000 0.268941 \n");
}

TEST_F(Propagate, HiddenLayersAndTheirBiasNodes) {
  // 1 input, a hidden layer of its bias node and one neuron, 1 output. Row 0 of W[0] gives the
  // hidden bias node a net input of -400 that must not pull its output from 1 towards 0; the
  // neuron gets 0, so 0.5; the output's net input is 2 x 1 - 4 x 0.5 = 0, so 0.5 again.
  EXPECT_EQ(run("@0.5 3 2 2 1 -50 -50 0 0 2 -4", "7"), propagation_prompts);
  EXPECT_EQ(dir_.read("res.txt"), "1 1\n7.000000          0.500000 \n");
}

TEST_F(Propagate, NamesAreAskedAgainWithTheirMessages) {
  fs::create_directory("folder");
  dir_.write("net.wts", difference_net);
  dir_.write("obs.txt", "1 0");
  scripted_console console("missing.wts\nnet.wts\nmissing.txt\n\nfolder\nobs.txt\nfolder\nno/such/dir\nres.txt\n");
  propagate(n_.get());
  EXPECT_EQ(console.output(), read_prompt + "\nmissing.wts not found.  Please reenter." + observations_prompt +
                                  "\nmissing.txt not found.  Please reenter"
                                  "\n not found.  Please reenter"
                                  "\nfolder not found.  Please reenter" +
                                  results_prompt +
                                  "\nProblem opening folder.  Reenter a different name."
                                  "\nProblem opening no/such/dir.  Reenter a different name.");
  EXPECT_EQ(dir_.read("res.txt"), "2 1\n1.000000 0.000000          0.731059 \n");
}

// A network in memory is replaced by the one read, which stays current with its learning rate.
TEST_F(Propagate, ReadsANetworkEveryTimeAndKeepsIt) {
  scoped_network n({4, 3, 2});
  n->beta = 0.9f;
  n->epsilon = 0.125f;
  dir_.write("net.wts", difference_net);
  dir_.write("obs.txt", "1 0");
  scripted_console console("net.wts\nobs.txt\nres.txt\n");
  propagate(n.get());
  EXPECT_EQ(console.output().substr(0, read_prompt.size()), read_prompt);
  EXPECT_EQ(n->N, 2);
  EXPECT_EQ(n->nodes_in_layer, (std::vector<int>{3, 1}));
  EXPECT_EQ(n->beta, 0.5f);
  EXPECT_EQ(n->epsilon, 0.125f);
  EXPECT_EQ(n->W[0]->Matrix[0][1], 1.0f);
}

TEST_F(Propagate, NetworkWithoutInputsIsRefused) {
  dir_.write("net.wts", "@0.5 2 1 1 0.25");
  scripted_console console("net.wts\nobs.txt\nres.txt\n");
  propagate(n_.get());
  EXPECT_EQ(console.output(), read_prompt + "\nThis network has no inputs to propagate.");
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"net.wts"});
  EXPECT_EQ(n_->nodes_in_layer, (std::vector<int>{1, 1}));
}

TEST_F(Propagate, FailedWritesAreReportedAndThePreviousFileStays) {
  dir_.write("net.wts", difference_net);
  dir_.write("obs.txt", "1 0");
  {
    scripted_console console("net.wts\nobs.txt\n/dev/full\nres.txt\n");
    propagate(n_.get());
    EXPECT_EQ(console.output(), propagation_prompts + "\nProblem writing /dev/full.");
  }
  static const save_fault faults[] = {save_fault::write, save_fault::close, save_fault::rename};
  for (const save_fault fault : faults) {
    SCOPED_TRACE(static_cast<int>(fault));
    dir_.write("res.txt", "previous results");
    inject_save_fault(fault);
    scripted_console console("net.wts\nobs.txt\nres.txt\n");
    propagate(n_.get());
    EXPECT_EQ(console.output(), propagation_prompts + "\nProblem writing res.txt.");
    EXPECT_EQ(dir_.read("res.txt"), "previous results");
    EXPECT_EQ(dir_.names(), (std::vector<std::string>{"net.wts", "obs.txt", "res.txt"}));
  }
}

// A weight of 3e38 times an input of 10 is beyond the float range: the program stops before
// that observation's outputs are written, and no results file is left, not even a temporary.
TEST_F(Propagate, FloatingPointFaultStopsBeforeTheOutputIsShown) {
  dir_.write("net.wts", "@0.5 2 3 1 0 3e38 0");
  dir_.write("obs.txt", "0 0 10 0");
  EXPECT_STOPS_WITH(
      {
        clear_float_faults();
        scripted_console console("net.wts\nobs.txt\nres.txt\n");
        propagate(n_.get());
      },
      "\nHave encountered a floating point error.  Will cease operation.");
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"net.wts", "obs.txt"}));
}

}  // namespace
}  // namespace synova
