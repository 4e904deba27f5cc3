// The soak run, outside ctest (tests/soak/run.sh): keys at random moments into a long training
// on a pseudo-terminal; every key answered, memory flat, then convergence and a saved network
// that reads back.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "files/architecture_file.hpp"
#include "support/e2e.hpp"
#include "support/temp_dir.hpp"

namespace synova::test {
namespace {

using namespace std::chrono_literals;
using clock = std::chrono::steady_clock;

long status_kb(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, field.size() + 1, field + ":") == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

long environment_number(const char* name, long otherwise) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtol(text, nullptr, 10) : otherwise;
}

const std::string menu_bottom = on_terminal("\n\n*******************************************");

// SYNOVA_SOAK_SECONDS: how long keys are sent (default 180). SYNOVA_SOAK_SEED: the seed of the
// key schedule (default: from the clock; printed, so that a failing schedule can be replayed).
TEST(Soak, LongTrainingAnswersEveryKeyInFlatMemoryAndConverges) {
  const auto duration = std::chrono::seconds(environment_number("SYNOVA_SOAK_SECONDS", 180));
  const auto seed = static_cast<unsigned>(
      environment_number("SYNOVA_SOAK_SEED", static_cast<long>(clock::now().time_since_epoch().count() % 1000000)));
  std::printf("soak: %lld s of keys, schedule seed %u\n", static_cast<long long>(duration.count()), seed);
  std::mt19937 random(seed);

  temp_dir dir;
  dir.write("xor.set", "0 0 0\n0 1 1\n1 0 1\n1 1 0\n");
  dir.write("xor.obs", "0 0\n0 1\n1 0\n1 1\n");
  pty_session s(dir.path());
  ASSERT_TRUE(s.expect(on_terminal("\n(Q)uit\n")));
  // XOR on 2-8-1 from seed 7, learning rate 0.5, tolerance 0: no output is ever exactly on its
  // target, so training goes on until the tolerance is raised.
  ASSERT_TRUE(s.send("TM3\r2\r8\r1\r7\r0.5\r0\r"));
  ASSERT_TRUE(s.expect(on_terminal("\nTraining Set»")));
  ASSERT_TRUE(s.send("xor.set\r4\r"));
  ASSERT_TRUE(s.expect(menu_bottom));
  std::this_thread::sleep_for(1s);
  const long rss_start = status_kb(s.pid(), "VmRSS");

  std::map<std::string, long> served;
  const clock::time_point end = clock::now() + duration;
  std::uniform_int_distribution<int> pause_ms(0, 250);
  std::uniform_int_distribution<int> pick(0, 99);
  std::uniform_real_distribution<double> rate(0.05, 2.0);
  while (clock::now() < end) {
    s.collect_for(std::chrono::milliseconds(pause_ms(random)));
    const int choice = pick(random);
    if (choice < 40) {
      ASSERT_TRUE(s.send("s"));
      ASSERT_TRUE(s.expect(on_terminal("\nContinue?")));
      if (choice < 30) {
        ASSERT_TRUE(s.send("y"));
        ++served["status, continue"];
      } else {
        // N asks for another training-menu key without the menu; a status key again.
        ASSERT_TRUE(s.send("n"));
        ASSERT_TRUE(s.expect("Option?"));
        ASSERT_TRUE(s.send("?"));
        ASSERT_TRUE(s.expect(on_terminal("\nContinue?")));
        ASSERT_TRUE(s.send("\r"));
        ++served["status, option, status, continue"];
      }
    } else if (choice < 70) {
      char value[32];
      std::snprintf(value, sizeof value, "%.3f\r", rate(random));
      ASSERT_TRUE(s.send("b"));
      ASSERT_TRUE(s.expect("New ß = "));
      ASSERT_TRUE(s.send(value));
      ++served["B"];
    } else {
      // A tolerance that keeps the training going: 0 or below.
      ASSERT_TRUE(s.send("E"));
      ASSERT_TRUE(s.expect("New ε = "));
      ASSERT_TRUE(s.send(choice < 85 ? "0\r" : "-0.25\r"));
      ++served["E"];
    }
    ASSERT_TRUE(s.expect(menu_bottom));
  }
  const long rss_end = status_kb(s.pid(), "VmRSS");
  const long peak = status_kb(s.pid(), "VmHWM");

  ASSERT_TRUE(s.send("s"));
  ASSERT_TRUE(s.expect(on_terminal("\nLastCycleMAXERR=")));
  ASSERT_TRUE(s.expect(on_terminal("\nContinue?")));
  const std::string status = s.transcript().substr(s.transcript().rfind("LastCycleMAXERR="));
  ASSERT_TRUE(s.send("y"));
  ASSERT_TRUE(s.expect(menu_bottom));
  // The last key: a tolerance the trained network meets.
  ASSERT_TRUE(s.send("e"));
  ASSERT_TRUE(s.expect("New ε = "));
  ASSERT_TRUE(s.send("0.2\r"));
  ASSERT_TRUE(s.expect(on_terminal("\n***** Training Completed in "), 60s));
  ASSERT_TRUE(s.expect(on_terminal(" cycles *****\nFile to save weights (return if no save)»")));
  const std::string completed = s.transcript().substr(s.transcript().rfind("Training Completed in "));
  ASSERT_TRUE(s.send("soak.wts\r"));
  ASSERT_TRUE(s.expect(on_terminal("\nContinue training?")));
  ASSERT_TRUE(s.send("n"));
  ASSERT_TRUE(s.expect(on_terminal("\n(Q)uit\n")));
  // The saved network reads back, in the program and here.
  ASSERT_TRUE(s.send("Psoak.wts\rxor.obs\rsoak.res\r"));
  ASSERT_TRUE(s.expect(on_terminal("\n(Q)uit\n")));
  ASSERT_TRUE(s.send("Q"));
  EXPECT_EQ(s.wait_exit().exit_status, 255);
  EXPECT_TRUE(same_terminal_settings(s.settings_before(), s.settings_now()));
  EXPECT_EQ(s.transcript().find("This is not an architectural file."), std::string::npos);
  const int fd = open(dir.file("soak.wts").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const std::optional<network_file> saved = parse_network_file(fd);
  close(fd);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->nodes_in_layer, (std::vector<int>{3, 8, 1}));
  const std::string results = dir.read("soak.res");
  EXPECT_EQ(results.substr(0, 4), "2 1\n");
  EXPECT_EQ(std::count(results.begin(), results.end(), '\n'), 5);

  long keys = 0;
  std::printf("soak: keys served:\n");
  for (const auto& [kind, count] : served) {
    std::printf("  %-36s %ld\n", kind.c_str(), count);
    keys += count;
  }
  std::printf("soak: %ld key sequences in %lld s; memory VmRSS %ld kB at start, %ld kB at end, peak %ld kB\n", keys,
              static_cast<long long>(duration.count()), rss_start, rss_end, peak);
  std::printf("soak: before the last key: %s", status.substr(0, status.find('\r')).c_str());
  std::printf("\nsoak: then %s\n", completed.substr(0, completed.find(" *****")).c_str());
  // Flat: a few pages of slack for the output buffer and the terminal's settings.
  EXPECT_LE(rss_end - rss_start, 256) << "memory grew while training";
}

}  // namespace
}  // namespace synova::test
