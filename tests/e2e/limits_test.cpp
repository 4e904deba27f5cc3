// The built program under resource limits, as `ulimit -f` and `ulimit -v` set them: a save
// beyond the file-size limit is a failed write like any other, and memory running out
// anywhere ends the program with its out-of-memory report, its terminal restored and no
// temporary file left.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/trainer_paths.hpp"

#include "support/dialogue_scripts.hpp"
#include "support/e2e.hpp"
#include "support/program_texts.hpp"
#include "support/temp_dir.hpp"

namespace synova::test {
namespace {

using namespace std::chrono_literals;
using names = std::vector<std::string>;

const std::string main_menu = "\n\n(T)rain Neural Network\n(P)ropagate observations\n(Q)uit\n";
const std::string set_prompt = "\nTraining Set\xC2\xBB";

class Limits : public ::testing::Test {
 protected:
  Limits() {
    dir_.write("net.wts", difference_net);
    dir_.write("endless.set", endless_set);
    std::string many;
    for (int i = 0; i < 4000; ++i) many += "0 1\n";
    dir_.write("many.obs", many);
  }
  temp_dir dir_;
};

// Both saves need more than 100 KiB: the weights of about ten thousand weights, the results of
// four thousand observations. The files of those names stay as they were.
TEST_F(Limits, ASaveBeyondTheFileSizeLimitIsAFailedWrite) {
  dir_.write("big.wts", "old weights");
  dir_.write("big.res", "old results");
  resource_limits limits;
  limits.file_size = 64 * 1024;
  pipe_session s(dir_.path(), {}, {}, limits);
  ASSERT_TRUE(s.expect(main_menu));
  ASSERT_NO_FATAL_FAILURE(save_new_network(s, 100, "big.wts"));
  ASSERT_TRUE(s.expect("\nProblem writing big.wts.  Reenter a different name."));
  ASSERT_TRUE(s.send("\n"));
  ASSERT_TRUE(s.expect(main_menu));
  ASSERT_TRUE(s.send("Pnet.wts\nmany.obs\nbig.res\n"));
  ASSERT_TRUE(s.expect(results_prompt + "\nProblem writing big.res." + main_menu));
  ASSERT_TRUE(s.send("Q"));
  EXPECT_EQ(s.wait_exit().exit_status, 255);
  EXPECT_EQ(dir_.read("big.wts"), "old weights");
  EXPECT_EQ(dir_.read("big.res"), "old results");
  EXPECT_EQ(dir_.names(), (names{"big.res", "big.wts", "endless.set", "many.obs", "net.wts"}));
}

// ---- Memory ------------------------------------------------------------------------------
// The program's address space is limited once it waits at a prompt: to what it maps then and
// a few megabytes more, fewer than the answer to that prompt needs. The limit is set from
// outside (prlimit), so it fits whatever the program needed to get there.

constexpr rlim_t headroom = 8 << 20;
const std::string out_of_memory = "\n\nNot enought memory to hold ";

// A network file of 2 inputs, hidden 1999 and 2000 outputs: 4 million weights, 16 MB of floats.
std::string big_network_file() {
  std::string text = "@0.5 3\n3 1999 2000 \n";
  text.reserve(text.size() + 2 * (3 * 1999 + 1999 * 2000));
  for (int i = 0; i < 3 * 1999 + 1999 * 2000; ++i) text += "0 ";
  return text;
}

// The limit from now on: the address space the program has mapped, and the headroom.
::testing::AssertionResult limit_address_space(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  long mapped_kb = -1;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) mapped_kb = std::stol(line.substr(7));
  }
  if (mapped_kb <= 0) return ::testing::AssertionFailure() << "no VmSize for " << pid;
  const rlim_t limit = static_cast<rlim_t>(mapped_kb) * 1024 + headroom;
  const rlimit both{limit, limit};
  if (prlimit(pid, RLIMIT_AS, &both, nullptr) != 0) return ::testing::AssertionFailure() << "prlimit failed";
  return ::testing::AssertionSuccess();
}

class OutOfMemory : public Limits {
 protected:
  void SetUp() override {
    if (address_sanitizer_build)
      GTEST_SKIP() << "AddressSanitizer maps terabytes of shadow memory: no address-space limit can be set on it";
  }
};

bool trains_with_a_packed_copy() {
  return path_available(kernel_path::avx2) || path_available(kernel_path::avx512);
}

// The network is made, but the trainer's packed copy of its weights (twice their size) does
// not fit: on a terminal, which must be restored.
TEST_F(OutOfMemory, TrainingANetworkWhoseWorkingCopyDoesNotFit) {
  if (!trains_with_a_packed_copy()) GTEST_SKIP() << "this processor trains on the network's own weights";
  std::string pair;
  for (int i = 0; i < 2 + 2000; ++i) pair += "0.5 ";
  dir_.write("one.set", pair);
  pty_session s(dir_.path());
  ASSERT_TRUE(s.expect(on_terminal(main_menu)));
  ASSERT_TRUE(s.send("TM3\r2\r1999\r2000\r1\r1\r0.1\r"));
  ASSERT_TRUE(s.expect(on_terminal(set_prompt), 30000ms));
  ASSERT_TRUE(limit_address_space(s.pid()));
  ASSERT_TRUE(s.send("one.set\r1\r"));
  ASSERT_TRUE(s.expect(on_terminal(out_of_memory + "this network's weights for training"), 30000ms));
  const program_result result = s.wait_exit();
  EXPECT_EQ(result.exit_status, 255);
  EXPECT_TRUE(same_terminal_settings(s.settings_before(), s.settings_now()));
  EXPECT_EQ(dir_.names(), (names{"endless.set", "many.obs", "net.wts", "one.set"}));
}

// The same in a propagation, once its results file is open: the file of that name stays.
TEST_F(OutOfMemory, PropagatingThroughANetworkWhoseWorkingCopyDoesNotFit) {
  if (!trains_with_a_packed_copy()) GTEST_SKIP() << "this processor propagates on the network's own weights";
  dir_.write("big.wts", big_network_file());
  dir_.write("out.res", "old results");
  pipe_session s(dir_.path());
  ASSERT_TRUE(s.expect(main_menu));
  ASSERT_TRUE(s.send("Pbig.wts\nmany.obs\n"));
  ASSERT_TRUE(s.expect(results_prompt, 30000ms));
  ASSERT_TRUE(limit_address_space(s.pid()));
  ASSERT_TRUE(s.send("out.res\n"));
  ASSERT_TRUE(s.expect(out_of_memory + "this network's weights for propagation", 30000ms));
  EXPECT_EQ(s.wait_exit().exit_status, 255);
  EXPECT_EQ(dir_.read("out.res"), "old results");
  EXPECT_EQ(dir_.names(), (names{"big.wts", "endless.set", "many.obs", "net.wts", "out.res"}));
}

// What a file or a line holds cannot be held: the weights of a network file, a single entry of
// sixteen million digits, a line of as many bytes.
TEST_F(OutOfMemory, WhatAFileOrALineHoldsDoesNotFit) {
  dir_.write("big.wts", big_network_file());
  const std::string digits(16 << 20, '7');
  dir_.write("long.obs", digits);
  dir_.write("out.res", "old results");
  static const struct {
    const char* comment;
    const char* before;  // the input up to the prompt where the limit is set
    const char* prompt;
    std::string answer;
    const char* held;
  } cases[] = {
      {"a network file", "P", "\nFile containing architecture/weights \xC2\xBB", "big.wts\n",
       "the weights of this network file"},
      {"an entry of an observations file", "Pnet.wts\nlong.obs\n", "\nFile to write results of propagation \xC2\xBB",
       "out.res\n", "so long an entry of this file"},
      {"a line typed", "TR", "\nFile containing architecture/weights \xC2\xBB", digits + "\n", "so long a line of input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    pipe_session s(dir_.path());
    ASSERT_TRUE(s.expect(main_menu));
    ASSERT_TRUE(s.send(c.before));
    ASSERT_TRUE(s.expect(c.prompt));
    ASSERT_TRUE(limit_address_space(s.pid()));
    // The program may end before it has read all of it.
    s.send(c.answer, 30000ms);
    ASSERT_TRUE(s.expect(out_of_memory + c.held, 30000ms));
    EXPECT_EQ(s.wait_exit().exit_status, 255);
    EXPECT_EQ(dir_.read("out.res"), "old results");
    EXPECT_EQ(dir_.names(), (names{"big.wts", "endless.set", "long.obs", "many.obs", "net.wts", "out.res"}));
  }
}

}  // namespace
}  // namespace synova::test
