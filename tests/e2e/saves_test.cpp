// Saves from end to end where the name is no plain file, or the program dies in the middle:
// the program's own descriptors (/dev/stdout and the like) are written through as a shell
// redirection writes, another process's pipe is written in place, and a save killed outright
// leaves nothing behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/dialogue_scripts.hpp"
#include "support/e2e.hpp"
#include "support/program_texts.hpp"
#include "support/temp_dir.hpp"

namespace synova::test {
namespace {

using namespace std::chrono_literals;
using names = std::vector<std::string>;

const std::string menu_bottom = "\n\n*******************************************";
const std::string back_at_main_menu = "\n\n(T)rain Neural Network";
const names fixtures = {"endless.set", "net.wts", "obs.txt"};

class Saves : public ::testing::Test {
 protected:
  Saves() {
    dir_.write("net.wts", difference_net);
    dir_.write("obs.txt", corner_layouts[0].observations);
    dir_.write("endless.set", endless_set);
  }
  temp_dir dir_;
};

TEST_F(Saves, ResultsThroughTheNamesOfStandardOutputComeOutThere) {
  for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    SCOPED_TRACE(name);
    const program_result result = run_on_pipes(std::string("Pnet.wts\nobs.txt\n") + name + "\nQ", dir_.path());
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_NE(result.output.find(results_prompt + corner_results + back_at_main_menu), std::string::npos)
        << printable(result.output);
    EXPECT_EQ(dir_.names(), fixtures);
  }
}

TEST_F(Saves, WeightsThroughStandardErrorComeOutThere) {
  pipe_session s(dir_.path());
  ASSERT_TRUE(s.expect("\n(Q)uit\n"));
  ASSERT_TRUE(s.send("TRnet.wts\n\n0\nendless.set\n4\n"));
  ASSERT_TRUE(s.expect(menu_bottom));
  ASSERT_TRUE(s.send("W"));
  ASSERT_TRUE(s.expect(save_prompt));
  ASSERT_TRUE(s.send("/dev/stderr\n"));
  ASSERT_TRUE(s.expect(back_at_main_menu));
  ASSERT_TRUE(s.send("Q"));
  const program_result result = s.wait_exit();
  EXPECT_EQ(result.exit_status, 255);
  // The network trained a little, so only its first line is known.
  EXPECT_EQ(result.errors.rfind("@0.500000 2\n3 1 \n\n", 0), 0u) << printable(result.errors);
  EXPECT_EQ(dir_.names(), fixtures);
}

// Standard output appended to a log: the results named /dev/stdout go into the same file,
// after what it held, as everything else the program writes there.
TEST_F(Saves, AnAppendedLogKeepsItsTextAndGetsTheResultsAfterIt) {
  dir_.write("log.txt", "earlier lines\n");
  struct stat before;
  ASSERT_EQ(stat(dir_.file("log.txt").c_str(), &before), 0);
  const std::string command = "cd '" + dir_.path().string() +
                              "' && printf 'Pnet.wts\\nobs.txt\\n/dev/stdout\\nQ' | LC_ALL=C.UTF-8 '" SYNOVA_BINARY
                              "' >> log.txt";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
  const std::string log = dir_.read("log.txt");
  EXPECT_EQ(log.rfind("earlier lines\n", 0), 0u) << printable(log);
  EXPECT_NE(log.find(results_prompt + corner_results + back_at_main_menu), std::string::npos) << printable(log);
  struct stat after;
  ASSERT_EQ(stat(dir_.file("log.txt").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(dir_.names(), (names{"endless.set", "log.txt", "net.wts", "obs.txt"}));
}

// A name is decided by what it opens, not by its text: this test's own pipe, named through
// /proc, is a pipe to write into (its link's text, "pipe:[...]", names no file).
TEST_F(Saves, APipeOfAnotherProcessIsWrittenInPlace) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
  const std::string name = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(ends[1]);
  const program_result result = run_on_pipes("Pnet.wts\nobs.txt\n" + name + "\nQ", dir_.path());
  EXPECT_EQ(result.exit_status, 255);
  EXPECT_NE(result.output.find(results_prompt + back_at_main_menu), std::string::npos) << printable(result.output);
  std::string received(4096, '\0');
  const ssize_t got = read(ends[0], received.data(), received.size());
  received.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  EXPECT_EQ(received, corner_results);
  close(ends[0]);
  close(ends[1]);
  EXPECT_EQ(dir_.names(), fixtures);
}

// SIGKILL in the middle of a large save: no handler runs, yet no temporary file is left, and
// the file of that name is either the old one or the whole new one.
TEST_F(Saves, AKilledSaveLeavesNothingBehind) {
  dir_.write("big.wts", difference_net);
  pipe_session s(dir_.path());
  ASSERT_TRUE(s.expect("\n(Q)uit\n"));
  // A million weights: a file of 12 MB, long enough in the writing to be caught at it.
  ASSERT_NO_FATAL_FAILURE(save_new_network(s, 1000, "big.wts", 30000ms));
  ASSERT_TRUE(save_seen_in_progress(s, dir_.path())) << "the save was never seen in progress";
  s.send_signal(SIGKILL);
  EXPECT_EQ(s.wait_exit(30000ms).signal, SIGKILL);
  EXPECT_EQ(dir_.names(), (names{"big.wts", "endless.set", "net.wts", "obs.txt"}));
  const std::string saved = dir_.read("big.wts");
  if (saved != difference_net) {
    EXPECT_EQ(saved.rfind("@1.000000 4\n2 1000 1000 1 \n", 0), 0u);
    EXPECT_GT(saved.size(), 12000000u);
  }
}

}  // namespace
}  // namespace synova::test
