// The built program under resource limits, as `ulimit -f` and `ulimit -v` set them: a save
// beyond the file-size limit is a failed write like any other, and memory running out
// anywhere ends the program with its out-of-memory report, its terminal restored and no
// temporary file left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/e2e.hpp"
#include "support/program_texts.hpp"
#include "support/temp_dir.hpp"

namespace synova::test {
namespace {

using namespace std::chrono_literals;
using names = std::vector<std::string>;

const std::string main_menu = "\n\n(T)rain Neural Network\n(P)ropagate observations\n(Q)uit\n";
const std::string menu_bottom = "\n\n*******************************************";
const std::string set_prompt = "\nTraining Set\xC2\xBB";
// Targets no logistic output reaches: with tolerance 0 training runs until a key stops it.
const char* const endless_set = "0 0 2\n0 1 2\n1 0 2\n1 1 2\n";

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
  ASSERT_TRUE(s.send("TM4\n2\n100\n100\n1\n1\n1\n0\n"));
  ASSERT_TRUE(s.expect(set_prompt));
  ASSERT_TRUE(s.send("endless.set\n4\n"));
  ASSERT_TRUE(s.expect(menu_bottom));
  ASSERT_TRUE(s.send("W"));
  ASSERT_TRUE(s.expect(save_prompt));
  ASSERT_TRUE(s.send("big.wts\n"));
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

}  // namespace
}  // namespace synova::test
