// `synova --log FILE` from end to end: the dialogue shows the same bytes as without the option,
// and the log holds each training run as a section, its passes and errors those the dialogue
// counts and shows, training continued after convergence in the same section.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "plot/log_reader.hpp"
#include "support/e2e.hpp"
#include "support/program_texts.hpp"
#include "support/temp_dir.hpp"

namespace synova::test {
namespace {

using namespace std::chrono_literals;

const std::string main_menu = "\n(Q)uit\n";
const std::string menu_bottom = "\n\n*******************************************";

// The number between two texts at the end of what the session has shown so far.
std::string last_between(const std::string& shown, const std::string& before, const std::string& after) {
  const std::size_t start = shown.rfind(before) + before.size();
  return shown.substr(start, shown.find(after, start) - start);
}

class DialogueLog : public ::testing::Test {
 protected:
  DialogueLog() {
    dir_.write("xor.set", xor_set);
    dir_.write("xor.wts", xor_weights_file);
    dir_.write("endless.set", endless_set);
  }

  std::vector<log_section> sections_of(const std::string& name) {
    std::vector<log_section> sections;
    std::string error;
    EXPECT_TRUE(parse_log(dir_.read(name), sections, error)) << error;
    return sections;
  }

  // Two runs: XOR from the weights file to tolerance 0.1, continued to 0.05, then a new
  // network made by hand to 0.1. Every answer waits for its prompt. The whole transcript.
  std::string two_runs(const program_args& args) {
    pipe_session s(dir_.path(), {}, args);
    EXPECT_TRUE(s.expect(main_menu));
    EXPECT_TRUE(s.send("TR"));
    EXPECT_TRUE(s.expect("\nFile containing architecture/weights »"));
    EXPECT_TRUE(s.send("xor.wts\n\n0.1\nxor.set\n4\n"));
    EXPECT_TRUE(s.expect(" cycles *****" + save_prompt, 60s));
    EXPECT_TRUE(s.send("\n"));
    EXPECT_TRUE(s.expect("\nContinue training?"));
    EXPECT_TRUE(s.send("y"));
    EXPECT_TRUE(s.expect("New tolerance »"));
    EXPECT_TRUE(s.send("0.05\n"));
    EXPECT_TRUE(s.expect(" cycles *****" + save_prompt, 60s));
    EXPECT_TRUE(s.send("\n"));
    EXPECT_TRUE(s.expect("\nContinue training?"));
    EXPECT_TRUE(s.send("n"));
    EXPECT_TRUE(s.expect(main_menu));
    EXPECT_TRUE(s.send("TM"));
    EXPECT_TRUE(s.expect("\nNumber of Layers »"));
    EXPECT_TRUE(s.send("3\n2\n3\n1\n1\n1\n0.1\nxor.set\n4\n"));
    EXPECT_TRUE(s.expect(" cycles *****" + save_prompt, 60s));
    EXPECT_TRUE(s.send("\n"));
    EXPECT_TRUE(s.expect("\nContinue training?"));
    EXPECT_TRUE(s.send("nQ"));
    const program_result result = s.wait_exit(60s);
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.errors, "");
    return result.output;
  }

  program_result run(const program_args& args) { return run_command(args, dir_.path(), {}, 60s); }

  temp_dir dir_;
};

TEST_F(DialogueLog, SameBytesOnTheConsoleAndEachRunASection) {
  const std::string plain = two_runs({});
  const std::string logged = two_runs({"--log", "dialogue.csv"});
  EXPECT_EQ(logged, plain);
  // What the dialogue counted: the first run converged at its first and at its second tolerance.
  std::vector<long long> completed;
  for (std::size_t at = plain.find("Completed in "); at != std::string::npos; at = plain.find("Completed in ", at + 1))
    completed.push_back(std::stoll(plain.substr(at + 13)));
  ASSERT_EQ(completed.size(), 3u);

  const std::vector<log_section> sections = sections_of("dialogue.csv");
  ASSERT_EQ(sections.size(), 2u);
  // The count went on after "Continue training?": one section up to the second convergence,
  // with the pass of the first in it.
  EXPECT_EQ(sections[0].passes.back(), completed[1]);
  EXPECT_NE(std::find(sections[0].passes.begin(), sections[0].passes.end(), completed[0]), sections[0].passes.end());
  EXPECT_EQ(sections[1].passes.front(), 1);
  EXPECT_EQ(sections[1].passes.back(), completed[2]);

  // The errors are the training's: the command line's log of the same starts, line for line.
  ASSERT_EQ(run({"train", "--net", "xor.wts", "--tolerance", "0.1", "--set", "xor.set", "--log", "first.csv"})
                .exit_status,
            0);
  ASSERT_EQ(run({"train", "--layers", "2,3,1", "--seed", "1", "--rate", "1", "--tolerance", "0.1", "--set",
                 "xor.set", "--log", "second.csv"})
                .exit_status,
            0);
  const std::string log = dir_.read("dialogue.csv");
  const std::string second_section = log.substr(log.find("pass,max_error", 1));
  EXPECT_EQ(log.substr(0, dir_.read("first.csv").size()), dir_.read("first.csv"));
  EXPECT_EQ(second_section, dir_.read("second.csv"));
}

TEST_F(DialogueLog, ThePassesAndErrorsOfTheStatusLineAreLogged) {
  pipe_session s(dir_.path(), {}, {"--log", "keys.csv"});
  std::vector<std::string> status;  // "N,X," of each status line, as the log writes them
  auto status_now = [&](const char* key) {
    s.collect_for(150ms);
    EXPECT_TRUE(s.send(key));
    EXPECT_TRUE(s.expect("\nContinue?"));
    const std::string& shown = s.transcript();
    status.push_back(last_between(shown, " cycle=", " ") + "," + last_between(shown, "LastCycleMAXERR=", " ") + ",");
  };
  ASSERT_TRUE(s.expect(main_menu));
  ASSERT_TRUE(s.send("TR"));
  ASSERT_TRUE(s.expect("\nFile containing architecture/weights »"));
  ASSERT_TRUE(s.send("xor.wts\n\n0\nendless.set\n4\n"));
  ASSERT_TRUE(s.expect(menu_bottom));
  status_now("s");
  ASSERT_TRUE(s.send("y"));  // goes on training
  ASSERT_TRUE(s.expect(menu_bottom));
  status_now("s");
  ASSERT_TRUE(s.send("n"));
  ASSERT_TRUE(s.expect("Option?"));
  ASSERT_TRUE(s.send("a"));
  ASSERT_TRUE(s.expect(main_menu));
  // A second run from the same network: a section of its own, counted from 1 again.
  ASSERT_TRUE(s.send("TU"));
  ASSERT_TRUE(s.expect("\nLearning rate   (default is 1.000000)»"));
  ASSERT_TRUE(s.send("\n\nendless.set\n4\n"));
  ASSERT_TRUE(s.expect(menu_bottom));
  status_now("s");
  ASSERT_TRUE(s.send("n"));
  ASSERT_TRUE(s.expect("Option?"));
  ASSERT_TRUE(s.send("aQ"));
  EXPECT_EQ(s.wait_exit().exit_status, 255);

  const std::string log = dir_.read("keys.csv");
  const std::size_t second = log.find("pass,max_error", 1);
  ASSERT_NE(second, std::string::npos);
  const std::string first_run = "\n" + log.substr(0, second), second_run = "\n" + log.substr(second);
  ASSERT_EQ(status.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(status[i]);
    EXPECT_NE(status[i].substr(0, 2), "0,") << "no pass before the key";
    EXPECT_NE((i < 2 ? first_run : second_run).find("\n" + status[i]), std::string::npos);
  }
  EXPECT_EQ(second_run.substr(0, 29), "\npass,max_error,mse,within\n1,");
  const std::vector<log_section> sections = sections_of("keys.csv");
  ASSERT_EQ(sections.size(), 2u);
  // The log ends where the training stopped.
  EXPECT_EQ(std::to_string(sections[0].passes.back()), status[1].substr(0, status[1].find(',')));
  EXPECT_EQ(std::to_string(sections[1].passes.back()), status[2].substr(0, status[2].find(',')));
}

TEST_F(DialogueLog, ALogThatCannotBeWrittenIsAnErrorBeforeTheDialogue) {
  struct error_case {
    const char* comment;
    program_args args;
    std::string errors;
  };
  const error_case cases[] = {
      {"no such directory", {"--log", "no/such/dir.csv"}, "synova: no/such/dir.csv: cannot write the log\n"},
      {"a directory", {"--log=."}, "synova: .: cannot write the log\n"},
      {"no file name", {"--log"}, "synova: option --log needs a value (FILE)\n" + usage_hint},
      {"an operand after it", {"--log", "a.csv", "b"}, "synova: unexpected operand 'b'\n" + usage_hint},
      {"an option of no subcommand", {"--log", "a.csv", "--linear"}, "synova: unknown option '--linear'\n" + usage_hint},
  };
  for (const error_case& c : cases) {
    SCOPED_TRACE(c.comment);
    const program_result result = run_command(c.args, dir_.path(), "TQ");
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, c.errors);
    EXPECT_EQ(dir_.names(), (std::vector<std::string>{"endless.set", "xor.set", "xor.wts"}));
  }
}

}  // namespace
}  // namespace synova::test
