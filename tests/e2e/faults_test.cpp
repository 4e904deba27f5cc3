// Saves that cannot be made or are cut short, from end to end: names no file can take, a
// read-only directory, a disk that fills up, and signals in the middle of training or a save.
// The program says so or dies of the signal, and never leaves a file half written.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/faults_fixture.hpp"
#include "support/dialogue_scripts.hpp"
#include "support/e2e.hpp"
#include "support/program_texts.hpp"

namespace synova::test {
namespace {

using namespace std::chrono_literals;

// Mounts of the test's own, in a mount namespace of its own (the program inherits it), undone
// when the holder goes. available() is false where the system allows none.
class private_mounts {
 public:
  private_mounts() {
    static const bool unshared =
        unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    available_ = unshared;
  }
  ~private_mounts() {
    for (const std::string& target : mounted_) umount2(target.c_str(), MNT_DETACH);
  }
  private_mounts(const private_mounts&) = delete;
  private_mounts& operator=(const private_mounts&) = delete;

  bool available() const { return available_; }

  // A tmpfs at target (made here) with the mount options, e.g. "size=64k".
  bool tmpfs(const std::filesystem::path& target, const char* options, unsigned long flags = 0) {
    std::filesystem::create_directory(target);
    if (!available_ || mount("synova-test", target.c_str(), "tmpfs", flags, options) != 0) return false;
    mounted_.push_back(target.string());
    return true;
  }

  // Makes a mounted tmpfs read-only, once its files are in place.
  bool make_read_only(const std::filesystem::path& target) {
    return mount(nullptr, target.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  bool available_ = false;
  std::vector<std::string> mounted_;
};

struct refused_target {
  const char* comment;
  const char* name;
  const char* weights_said;  // after the weights save prompt
  const char* results_said;  // after the results prompt
};

const refused_target refused_targets[] = {
    {"a device that is full: the write fails", "/dev/full", "\nProblem writing /dev/full.  Reenter a different name.",
     "\nProblem writing /dev/full."},
    {"a directory", "dir", "\nProblem opening dir.  Reenter a different name.",
     "\nProblem opening dir.  Reenter a different name."},
    {"a file system that takes no new file", "/proc/synova.wts",
     "\nProblem opening /proc/synova.wts.  Reenter a different name.",
     "\nProblem opening /proc/synova.wts.  Reenter a different name."},
    {"a directory that does not exist", "nowhere/x", "\nProblem opening nowhere/x.  Reenter a different name.",
     "\nProblem opening nowhere/x.  Reenter a different name."},
};

TEST_F(Faults, SavesThatCannotBeMadeAreReportedAndLeaveNothing) {
  for (const refused_target& row : refused_targets) {
    SCOPED_TRACE(row.comment);
    save_weights_as(row.name, row.weights_said);
    propagate_into(row.name, row.results_said);
    EXPECT_EQ(dir_.names(), fixture_names);
  }
}

TEST_F(Faults, SavesIntoAReadOnlyDirectoryAreRefused) {
  private_mounts mounts;
  if (!mounts.tmpfs(dir_.file("ro"), "size=64k") || !mounts.make_read_only(dir_.file("ro")))
    GTEST_SKIP() << "no mount namespace here to make a read-only directory in (root ignores permissions)";
  save_weights_as("ro/x.wts", "\nProblem opening ro/x.wts.  Reenter a different name.");
  propagate_into("ro/x.res", "\nProblem opening ro/x.res.  Reenter a different name.");
  EXPECT_TRUE(std::filesystem::is_empty(dir_.file("ro")));
}

// A disk that fills up while a save is written: the file of that name stays as it was, byte
// for byte, and no temporary file is left. The disk is a 64 KiB tmpfs; the new files need more.
TEST_F(Faults, AFailedWriteOverAGoodFileLeavesItWhole) {
  private_mounts mounts;
  if (!mounts.tmpfs(dir_.file("small"), "size=64k"))
    GTEST_SKIP() << "no mount namespace here to make a small file system in";
  const std::string good_weights = xor_weights_file;
  const std::string good_results = "2 1\n0.000000 0.000000          0.500000 \n";
  dir_.write("small/good.wts", good_weights);
  dir_.write("small/good.res", good_results);

  // About ten thousand weights: a file of more than 120 KB.
  pipe_session s(dir_.path());
  ASSERT_TRUE(s.expect(main_menu));
  ASSERT_NO_FATAL_FAILURE(save_new_network(s, 100, "small/good.wts"));
  ASSERT_TRUE(s.expect("\nProblem writing small/good.wts.  Reenter a different name."));
  ASSERT_TRUE(s.send("\n"));
  ASSERT_TRUE(s.expect(main_menu));
  ASSERT_TRUE(s.send("Q"));
  EXPECT_EQ(s.wait_exit().exit_status, 255);

  // Four thousand observations: results of about 150 KB.
  std::string many;
  for (int i = 0; i < 4000; ++i) many += "0 1\n";
  dir_.write("many.obs", many);
  propagate_into("small/good.res", "\nProblem writing small/good.res.", "many.obs");

  EXPECT_EQ(dir_.read("small/good.wts"), good_weights);
  EXPECT_EQ(dir_.read("small/good.res"), good_results);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.file("small")))
    left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (names{"good.res", "good.wts"}));
}

struct signal_case {
  const char* name;
  int number;
};

const signal_case signal_cases[] = {
    {"SIGINT", SIGINT},
    {"SIGTERM", SIGTERM},
    {"SIGHUP", SIGHUP},
};

// On a terminal, during training and at a key prompt: the program dies of the signal, the
// terminal's settings are back as found and no file is left behind.
TEST_F(Faults, SignalsOnATerminalRestoreItAndLeaveNoFile) {
  for (const signal_case& row : signal_cases) {
    for (const bool at_prompt : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (at_prompt ? " at a key prompt" : " during training"));
      pty_session s(dir_.path());
      start_endless_training(s, true);
      s.collect_for(50ms);
      if (at_prompt) {
        ASSERT_TRUE(s.send("x"));
        ASSERT_TRUE(s.expect("\r\nContinue?"));
      }
      s.send_signal(row.number);
      const program_result result = s.wait_exit();
      EXPECT_EQ(result.signal, row.number);
      EXPECT_TRUE(same_terminal_settings(s.settings_before(), s.settings_now()));
      EXPECT_EQ(dir_.names(), fixture_names);
    }
  }
}

// A signal while a large network is being saved, on pipes: the temporary file goes with the
// program, and the name it was to take is not made.
TEST_F(Faults, ASignalDuringASaveLeavesNoTemporaryFile) {
  for (const signal_case& row : signal_cases) {
    SCOPED_TRACE(row.name);
    pipe_session s(dir_.path());
    ASSERT_TRUE(s.expect(main_menu));
    // A million weights: a file of 12 MB, long enough in the writing to be caught at it.
    ASSERT_NO_FATAL_FAILURE(save_new_network(s, 1000, "big.wts", 30000ms));
    ASSERT_TRUE(save_seen_in_progress(s, dir_.path())) << "the save was never seen in progress";
    s.send_signal(row.number);
    const program_result result = s.wait_exit(30000ms);
    EXPECT_EQ(result.signal, row.number);
    const names left = dir_.names();
    EXPECT_TRUE(left == fixture_names || left == (names{"big.wts", "dir", "endless.set", "xor.obs", "xor.set", "xor.wts"}))
        << ::testing::PrintToString(left);
    std::filesystem::remove(dir_.file("big.wts"));
  }
}

}  // namespace
}  // namespace synova::test
