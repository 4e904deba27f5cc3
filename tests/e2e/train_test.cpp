// T from end to end with the built program: on pipes where only the order of the dialogue
// matters, on a pseudo-terminal where keys reach a running training without Enter.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "reference/reference.hpp"
#include "support/e2e.hpp"
#include "support/temp_dir.hpp"
#include "support/program_texts.hpp"

namespace synova::test {
namespace {

using namespace std::chrono_literals;

// The tests wait for this text to know that the program is back at its top level and reads a
// command again.
const std::string main_menu = "\n(Q)uit\n";
const std::string architecture_menu =
    "\n\n       (M)anually create architecture\n       (R)ead architecture/weights from external file"
    "\n       (Q)uit to main menu";
// Follows architecture_menu only once a network exists. It begins with a newline itself, so
// matching architecture_menu + "\n" does not prove that it is absent.
const std::string use_line = "\n       (U)se current architecture/weights";
// The last line of the training menu. Once it has been seen, the keys sent next go to the training
// and no longer to a prompt.
const std::string menu_bottom = "\n\n*******************************************";

// XOR on a 2-3-1 network from fixed weights: with beta 1 and tolerance 0.1 it converges.
const std::vector<std::vector<float>> xor_weights = {
    {0.1f, -0.2f, 0.3f, -0.4f, 0.9f, -0.7f, 0.5f, -0.8f, 0.6f},
    {0.2f, -0.5f, 0.7f},
};

// Each test gets its own fixture object, so the three files are written afresh into its own
// directory before a session starts there.
class TrainE2E : public ::testing::Test {
 protected:
  TrainE2E() {
    dir_.write("xor.wts", xor_weights_file);
    dir_.write("xor.set", xor_set);
    dir_.write("endless.set", endless_set);
  }

  // From the main menu, T and R with the XOR weights, then `tolerance` and `set`; on a
  // terminal the expected text is as the terminal shows it.
  static void start_from_file(program_session& s, const std::string& tolerance, const std::string& set,
                              const std::string& count, bool terminal = false) {
    // A terminal shows each newline as carriage return and newline, so expected texts that contain
    // one must be converted. Prompts matched without a newline are the same in both modes. A
    // failed ASSERT leaves only this helper, not the calling test.
    auto shown = [terminal](const std::string& text) { return terminal ? on_terminal(text) : text; };
    ASSERT_TRUE(s.expect(shown(main_menu)));
    // Menu choices are single keys without Enter, in either case; file names and numbers are lines
    // and need one.
    ASSERT_TRUE(s.send("T"));
    ASSERT_TRUE(s.expect(shown(architecture_menu + "\n")));
    ASSERT_TRUE(s.send("r"));
    ASSERT_TRUE(s.expect(shown("\nFile containing architecture/weights »")));
    ASSERT_TRUE(s.send("xor.wts\n"));
    ASSERT_TRUE(s.expect(shown("\nLearning rate   (default is 1.000000)»")));
    // An empty line accepts the default shown, here a learning rate of 1.
    ASSERT_TRUE(s.send("\n"));
    ASSERT_TRUE(s.expect("Error tolerance > 0 (default is 0.000000)»"));
    ASSERT_TRUE(s.send(tolerance + "\n"));
    ASSERT_TRUE(s.expect(shown("\nTraining Set»")));
    ASSERT_TRUE(s.send(set + "\n"));
    ASSERT_TRUE(s.expect("Number of observations in training set»"));
    // No line end is added to the count: the caller picks "\n" for a pipe or "\r" for a terminal,
    // and can append a key that is to wait for the training, as in "4\nx".
    ASSERT_TRUE(s.send(count));
  }

  temp_dir dir_;
};

TEST_F(TrainE2E, XorFromAWeightsFileSavesWhatTheReferenceComputes) {
  // The widths include the bias node: two inputs plus bias give 3, so the first weight matrix has
  // 3 x 3 = 9 entries and the second 1 x 3.
  reference::ref_network expected = reference::make_network({3, 3, 1});
  expected.W = xor_weights;
  expected.beta = 1.0f;
  expected.epsilon = 0.1f;
  // Four XOR pairs, each two inputs and a target. The call trains `expected` in place, which is
  // why the same object supplies the final weights file below.
  const reference::run_result run = reference::train_until_converged(expected, {0, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0},
                                                                     4, 1000000);
  ASSERT_TRUE(run.converged);

  pipe_session s(dir_.path());
  start_from_file(s, "0.1", "xor.set", "4\n");
  // The exact cycle count is part of the match, so training that needs even one pass more or less
  // than the reference fails here.
  ASSERT_TRUE(s.expect(menu_bottom + "\n***** Training Completed in " + std::to_string(run.cycles) +
                       " cycles *****" + save_prompt));
  ASSERT_TRUE(s.send("trained.wts\n"));
  ASSERT_TRUE(s.expect("\nContinue training?"));
  ASSERT_TRUE(s.send("n"));
  ASSERT_TRUE(s.expect(main_menu));
  ASSERT_TRUE(s.send("Q"));
  const program_result result = s.wait_exit();
  EXPECT_EQ(result.exit_status, 255);
  // Compares the whole text of the file, so every weight must agree in every printed digit.
  EXPECT_EQ(dir_.read("trained.wts"), reference::weights_file(expected));
}

TEST_F(TrainE2E, UIsRefusedBeforeAnyNetworkExistsAndOfferedAfterwards) {
  pipe_session s(dir_.path());
  ASSERT_TRUE(s.expect(main_menu));
  ASSERT_TRUE(s.send("T"));
  ASSERT_TRUE(s.expect(architecture_menu + "\n"));
  // The refusal leaves the program in the same menu, which then still accepts q.
  ASSERT_TRUE(s.send("U"));
  ASSERT_TRUE(s.expect("\nValid options are M,R,Q,U.  Please reenter."));
  ASSERT_TRUE(s.send("q"));
  ASSERT_TRUE(s.expect(main_menu));
  // The menu match above would also succeed with the extra line present, so its absence is checked
  // over all output so far.
  EXPECT_EQ(s.transcript().find(use_line), std::string::npos);

  // A network made by hand and trained to convergence stays current.
  ASSERT_TRUE(s.send("T"));
  ASSERT_TRUE(s.expect(architecture_menu + "\n"));
  ASSERT_TRUE(s.send("M"));
  ASSERT_TRUE(s.expect("\nNumber of Layers »"));
  // All answers are sent at once and wait in the pipe until their prompts read them. The last,
  // 0.1, returns below as the default tolerance.
  ASSERT_TRUE(s.send("3\n2\n3\n1\n1\n1\n0.1\n"));
  ASSERT_TRUE(s.expect("\nTraining Set»"));
  ASSERT_TRUE(s.send("xor.set\n4\n"));
  // The number of cycles is left open here; only completion matters.
  ASSERT_TRUE(s.expect("cycles *****" + save_prompt));
  ASSERT_TRUE(s.send("\n"));
  ASSERT_TRUE(s.expect("\nContinue training?"));
  // A key that is neither y nor n also leads back to the main menu.
  ASSERT_TRUE(s.send("x"));
  ASSERT_TRUE(s.expect(main_menu));
  ASSERT_TRUE(s.send("T"));
  ASSERT_TRUE(s.expect(architecture_menu + use_line + "\n"));
  ASSERT_TRUE(s.send("u"));
  ASSERT_TRUE(s.expect("\nLearning rate   (default is 1.000000)»"));
  ASSERT_TRUE(s.send("\n"));
  // The default is now the current network's own tolerance, where a network just read from the
  // file showed 0.000000.
  ASSERT_TRUE(s.expect("Error tolerance > 0 (default is 0.100000)»"));
  ASSERT_TRUE(s.send("\n"));
  ASSERT_TRUE(s.expect("\nTraining Set»"));
  // Already trained: the first pass needs no update.
  ASSERT_TRUE(s.send("xor.set\n\n"));
  ASSERT_TRUE(s.expect(menu_bottom + "\n***** Training Completed in 1 cycles *****" + save_prompt));
  ASSERT_TRUE(s.send("\n"));
  ASSERT_TRUE(s.expect("\nContinue training?"));
  ASSERT_TRUE(s.send("N"));
  ASSERT_TRUE(s.expect(main_menu));
  // End of input at the main menu ends the program with the same status as Q.
  s.close_input();
  EXPECT_EQ(s.wait_exit().exit_status, 255);
}

TEST_F(TrainE2E, StatusBeforeTheFirstPassShowsZeroes) {
  // The key follows the count at once: it waits when the training menu is printed.
  pipe_session s(dir_.path());
  // Tolerance 0 accepts only errors of exactly zero. The x has no function of its own in training,
  // so it brings up the status line.
  start_from_file(s, "0", "endless.set", "4\nx");
  // Zero for both values shows that the key is looked for before any pair is processed, not just
  // after a complete pass.
  ASSERT_TRUE(s.expect(menu_bottom + "\nLastCycleMAXERR=0.000000 cycle=0 ß=1.000000 ε=0.000000\nContinue?"));
  // Declining to continue opens the Option? prompt, where a abandons the training.
  ASSERT_TRUE(s.send("n"));
  ASSERT_TRUE(s.expect("Option?"));
  ASSERT_TRUE(s.send("a"));
  ASSERT_TRUE(s.expect(main_menu));
  ASSERT_TRUE(s.send("q"));
  EXPECT_EQ(s.wait_exit().exit_status, 255);
}

TEST_F(TrainE2E, WSavesAndReturnsToTheMainMenu) {
  pipe_session s(dir_.path());
  start_from_file(s, "0", "endless.set", "4\n");
  ASSERT_TRUE(s.expect(menu_bottom));
  // Gives the training time to change the weights. If W came before the first pair, the saved file
  // could equal the starting one and the last check would fail.
  s.collect_for(50ms);
  ASSERT_TRUE(s.send("W"));
  ASSERT_TRUE(s.expect(save_prompt));
  ASSERT_TRUE(s.send("mid.wts\n"));
  ASSERT_TRUE(s.expect(main_menu));
  ASSERT_TRUE(s.send("T"));
  // A network whose training was stopped before convergence stays current too.
  ASSERT_TRUE(s.expect(architecture_menu + use_line + "\n"));
  ASSERT_TRUE(s.send("Q"));
  ASSERT_TRUE(s.expect(main_menu));
  ASSERT_TRUE(s.send("Q"));
  EXPECT_EQ(s.wait_exit().exit_status, 255);
  const std::string saved = dir_.read("mid.wts");
  // The first 19 characters hold the learning rate, the number of layers and the widths. The
  // weights after them depend on how far training got, so they are only required to differ from
  // the starting ones.
  EXPECT_EQ(saved.substr(0, 19), "@1.000000 3\n3 3 1 \n");
  EXPECT_NE(saved, reference::weights_file([] {
              reference::ref_network n = reference::make_network({3, 3, 1});
              n.W = xor_weights;
              n.beta = 1.0f;
              return n;
            }()));
}

TEST_F(TrainE2E, QInTheTrainingMenuEndsTheProgramSilently) {
  pipe_session s(dir_.path());
  start_from_file(s, "0", "endless.set", "4\n");
  ASSERT_TRUE(s.expect(menu_bottom));
  ASSERT_TRUE(s.send("q"));
  const program_result result = s.wait_exit();
  EXPECT_EQ(result.exit_status, 255);
  // Nothing may follow the menu: no status, save prompt or farewell.
  EXPECT_EQ(s.unmatched(), "");
}

TEST_F(TrainE2E, TrainingSetsThatCannotBeLoadedEndTheProgram) {
  struct failing_case {
    const char* comment;
    const char* set;
    const char* count;
    const char* tail;
  };
  // Four pairs of 2 + 1 numbers need 12 entries. The first set has 11; the second has 15, so the
  // word in fifth place is what fails it, not a shortage. A count of 0 takes the memory message
  // instead.
  static const failing_case cases[] = {
      {"one number short", "0 0 0\n0 1 1\n1 0 1\n1 1\n", "4\n",
       "\nThere's a problem reading training set short.set.\nEither it has too few observations (4 were specified,),"
       "\nI/O pair sizes (2 and 1 respectively) are wrong,\nor there is a non-numeric entry in training set."},
      {"a non-number early", "0 0 0\n0 one 1\n1 0 1\n1 1 0\n0 0 0\n", "4\n",
       "\nThere's a problem reading training set short.set.\nEither it has too few observations (4 were specified,),"
       "\nI/O pair sizes (2 and 1 respectively) are wrong,\nor there is a non-numeric entry in training set."},
      {"no pairs", "0 0 0\n", "0\n", "\nInsufficient memory to hold training set"},
  };
  for (const failing_case& c : cases) {
    SCOPED_TRACE(c.comment);
    // The file keeps one name because the expected message contains it. Every case needs a new
    // session, since the failure ends the program.
    dir_.write("short.set", c.set);
    pipe_session s(dir_.path());
    ASSERT_TRUE(s.expect(main_menu));
    ASSERT_TRUE(s.send("T"));
    ASSERT_TRUE(s.expect(architecture_menu + "\n"));
    ASSERT_TRUE(s.send("R"));
    ASSERT_TRUE(s.expect("»"));
    ASSERT_TRUE(s.send("xor.wts\n\n\n"));
    ASSERT_TRUE(s.expect("\nTraining Set»"));
    // A missing file only leads to a new request for the name, unlike a file with bad contents.
    ASSERT_TRUE(s.send("nowhere.set\n"));
    ASSERT_TRUE(s.expect("\nnowhere.set not found.  Please reenter."));
    ASSERT_TRUE(s.send(std::string("short.set\n") + c.count));
    const program_result result = s.wait_exit();
    EXPECT_EQ(result.exit_status, 255);
    // All output after the refusal is compared, so this also shows that the Training Set prompt is
    // not printed a second time.
    EXPECT_EQ(s.unmatched(), std::string("Number of observations in training set»") + c.tail);
  }
}

// On a terminal a key reaches the running training without Enter and is not echoed; every
// prompt is back in line mode, and the terminal is as it was after the program ends.
TEST_F(TrainE2E, KeysOnATerminalReachTheRunningTraining) {
  pty_session s(dir_.path());
  // The Enter key sends a carriage return, which the terminal turns into a newline for the program
  // while in line mode.
  start_from_file(s, "0", "endless.set", "4\r", true);
  ASSERT_TRUE(s.expect(on_terminal(menu_bottom)));
  s.collect_for(200ms);
  ASSERT_TRUE(s.send("s"));
  ASSERT_TRUE(s.expect(on_terminal("\nLastCycleMAXERR=")));
  // The error and cycle number vary with speed, so the status line is matched in two parts around
  // them.
  ASSERT_TRUE(s.expect(on_terminal(" ß=1.000000 ε=0.000000\nContinue?")));
  // Training ran before the key: some passes are complete.
  EXPECT_EQ(s.transcript().find("cycle=0 "), std::string::npos);
  ASSERT_TRUE(s.send("n"));
  ASSERT_TRUE(s.expect("Option?"));
  ASSERT_TRUE(s.send("b"));
  ASSERT_TRUE(s.expect(on_terminal("\nOld ß = 1.000000   New ß = ")));
  // A line prompt: the answer is echoed, Enter included.
  ASSERT_TRUE(s.send("0.5\r"));
  // Consumes the echoed answer and the first star after it. The next match therefore has to find a
  // later row of stars, the one that closes the menu.
  ASSERT_TRUE(s.expect(on_terminal("0.5\n" + menu_bottom.substr(0, 3))));
  ASSERT_TRUE(s.expect(on_terminal(menu_bottom)));
  s.collect_for(50ms);
  ASSERT_TRUE(s.send("e"));
  ASSERT_TRUE(s.expect(on_terminal("\nOld ε = 0.000000   New ε = ")));
  // The value is taken as typed. No absolute error can be as low as -1, so the training keeps
  // running.
  ASSERT_TRUE(s.send("-1\r"));
  ASSERT_TRUE(s.expect(on_terminal(menu_bottom)));
  s.collect_for(50ms);
  ASSERT_TRUE(s.send("?"));
  ASSERT_TRUE(s.expect(on_terminal(" ß=0.500000 ε=-1.000000\nContinue?")));
  // Continuing prints the training menu again before the passes resume.
  ASSERT_TRUE(s.send("y"));
  ASSERT_TRUE(s.expect(on_terminal(menu_bottom)));
  s.collect_for(50ms);
  ASSERT_TRUE(s.send("A"));
  ASSERT_TRUE(s.expect(on_terminal(main_menu)));
  // None of the training keys was echoed.
  const std::string shown = s.transcript();
  const std::size_t training_started = shown.find(on_terminal(menu_bottom));
  // An echoed s would stand right before the line break of the status; an echoed n would stand
  // between "Continue?" and "Option?".
  EXPECT_EQ(shown.find("s\r\nLastCycle", training_started), std::string::npos);
  EXPECT_EQ(shown.find("?nOption?", training_started), std::string::npos);
  ASSERT_TRUE(s.send("Q"));
  EXPECT_EQ(s.wait_exit().exit_status, 255);
  EXPECT_TRUE(same_terminal_settings(s.settings_before(), s.settings_now()));
}

TEST_F(TrainE2E, AKeyTypedAheadOnATerminalIsSeenBeforeTheFirstPair) {
  pty_session s(dir_.path());
  // The x is already waiting when the terminal changes from line mode to single keys, so that
  // change must not discard pending input.
  start_from_file(s, "0", "endless.set", "4\rx", true);
  ASSERT_TRUE(
      s.expect(on_terminal(menu_bottom + "\nLastCycleMAXERR=0.000000 cycle=0 ß=1.000000 ε=0.000000\nContinue?")));
  ASSERT_TRUE(s.send("n"));
  ASSERT_TRUE(s.expect("Option?"));
  ASSERT_TRUE(s.send("a"));
  ASSERT_TRUE(s.expect(on_terminal(main_menu)));
  ASSERT_TRUE(s.send("q"));
  EXPECT_EQ(s.wait_exit().exit_status, 255);
  EXPECT_TRUE(same_terminal_settings(s.settings_before(), s.settings_now()));
}

TEST_F(TrainE2E, QOnATerminalRestoresItsSettings) {
  pty_session s(dir_.path());
  start_from_file(s, "0", "endless.set", "4\r", true);
  ASSERT_TRUE(s.expect(on_terminal(menu_bottom)));
  s.collect_for(20ms);
  // The program ends while single-key mode is active, so the settings must be restored on the way
  // out and not only when a prompt returns.
  ASSERT_TRUE(s.send("Q"));
  EXPECT_EQ(s.wait_exit().exit_status, 255);
  EXPECT_TRUE(same_terminal_settings(s.settings_before(), s.settings_now()));
}

// A numeric fault in training ends the program with its report straight after the training
// menu, status 255, and a terminal left as it was found.
TEST_F(TrainE2E, ANumericFaultInTrainingEndsTheProgramWithItsReport) {
  // Both networks have one bias, one input and one output. The first gives -800 x 1 + 0 x 0 =
  // -800, and e to the 800 exceeds even a double. The second gives 3.3e39, which a double holds
  // but a float, ending near 3.4e38, does not.
  static const struct {
    const char* comment;
    const char* weights;
    const char* set;
    const char* report;
  } cases[] = {
      {"a net input of -800: the exponential's argument is beyond its range", "@1.0 2\n2 1\n-800 0\n", "0 0\n",
       "\n\nThe argument being passed to the exponential function e(x) is too large."
       "\nThe argument passed is 800.000000"
       "\n\nInspect the training set for abnormally large values."
       "\nThese may cause the net input into the neuron to become too large."
       "\nIf this is the case, rescale the training set to smaller values"
       "\nand start over."},
      {"3e38 + 3e39 overflows the float sum", "@1.0 2\n2 1\n3e38 3e38\n", "10 0\n",
       "\nHave encountered a floating point error.  Will cease operation."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    dir_.write("fault.wts", c.weights);
    dir_.write("fault.set", c.set);
    // T and r are read as keys, then come the file name, two empty lines for the defaults, the set
    // and a count of 1.
    const program_result r = run_on_pipes("Trfault.wts\n\n\nfault.set\n1\n", dir_.path());
    EXPECT_EQ(r.exit_status, 255);
    EXPECT_EQ(r.errors, "");
    const std::string tail = menu_bottom + c.report;
    // Without this check a short output would make the unsigned subtraction below wrap around.
    ASSERT_GE(r.output.size(), tail.size());
    EXPECT_EQ(r.output.substr(r.output.size() - tail.size()), tail);

    // The same dialogue on a terminal, because only there can the restored settings be checked.
    pty_session s(dir_.path());
    ASSERT_TRUE(s.expect(on_terminal(main_menu)));
    ASSERT_TRUE(s.send("Tr"));
    ASSERT_TRUE(s.expect("»"));
    ASSERT_TRUE(s.send("fault.wts\r\r\rfault.set\r1\r"));
    ASSERT_TRUE(s.expect(on_terminal(menu_bottom + c.report)));
    EXPECT_EQ(s.wait_exit().exit_status, 255);
    EXPECT_TRUE(same_terminal_settings(s.settings_before(), s.settings_now()));
  }
}

}  // namespace
}  // namespace synova::test
