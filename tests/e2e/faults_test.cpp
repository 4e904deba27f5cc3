// The built program against faults from outside (failing saves, odd files, lying sizes, huge
// lines, signals, end of input): it answers or stops with status 255 or the signal's own, never
// loops, and never leaves a file half written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/dialogue_scripts.hpp"
#include "support/e2e.hpp"
#include "support/temp_dir.hpp"
#include "support/program_texts.hpp"

namespace synova::test {
namespace {

using namespace std::chrono_literals;
using names = std::vector<std::string>;

const std::string main_menu = "\n(Q)uit\n";
const std::string whole_main_menu = "\n\n(T)rain Neural Network\n(P)ropagate observations" + main_menu;
const std::string architecture_menu_end = "\n       (Q)uit to main menu";
const std::string menu_bottom = "\n\n*******************************************";
const std::string set_prompt = "\nTraining Set»";
const std::string count_prompt = "Number of observations in training set»";

const char* const xor_observations = "0 0\n0 1\n1 0\n1 1\n";

const names fixture_names = {"dir", "endless.set", "xor.obs", "xor.set", "xor.wts"};

// A value from /proc/<pid>/status in kB ("VmHWM", "VmRSS"), or -1.
long status_kb(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, field.size() + 1, field + ":") == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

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

// The program on pipes as an unprivileged user, for whom file permissions hold.
class unprivileged_session : public program_session {
 public:
  static constexpr uid_t nobody = 65534;

  explicit unprivileged_session(const std::filesystem::path& cwd) {
    int input[2];
    int output[2];
    int errors[2];
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0 || pipe2(errors, O_CLOEXEC) != 0)
      throw std::runtime_error("no pipes");
    ends ends_for_child{input[0], output[1], errors[1]};
    launch(cwd, {}, become_nobody, &ends_for_child);
    close(input[0]);
    close(output[1]);
    close(errors[1]);
    input_fd_ = input[1];
    output_fd_ = output[0];
    errors_fd_ = errors[0];
    for (const int fd : {input_fd_, output_fd_, errors_fd_}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }

 private:
  struct ends {
    int input;
    int output;
    int errors;
  };
  static void become_nobody(void* data) {
    const auto* e = static_cast<const ends*>(data);
    if (dup2(e->input, STDIN_FILENO) < 0 || dup2(e->output, STDOUT_FILENO) < 0 || dup2(e->errors, STDERR_FILENO) < 0 ||
        setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
      _exit(126);
  }
};

class Faults : public ::testing::Test {
 protected:
  Faults() {
    dir_.write("xor.wts", xor_weights_file);
    dir_.write("xor.set", xor_set);
    dir_.write("endless.set", endless_set);
    dir_.write("xor.obs", xor_observations);
    std::filesystem::create_directory(dir_.file("dir"));
  }

  // From the main menu into a training run on the XOR weights that goes on until a key.
  static void start_endless_training(program_session& s, bool terminal = false) {
    test::start_endless_training(s, "xor.wts", terminal);
  }

  // The XOR weights trained a moment, then W and the name: the program must say `said` and
  // ask for another name, and an empty one leads back to the main menu.
  void save_weights_as(const std::string& name, const std::string& said) {
    pipe_session s(dir_.path());
    start_endless_training(s);
    s.collect_for(20ms);
    ASSERT_TRUE(s.send("W"));
    ASSERT_TRUE(s.expect(save_prompt));
    ASSERT_TRUE(s.send(name + "\n\n"));
    ASSERT_TRUE(s.expect(said + whole_main_menu));
    EXPECT_EQ(s.transcript().size(), s.transcript().find(save_prompt) + save_prompt.size() + said.size() +
                                         whole_main_menu.size());
    ASSERT_TRUE(s.send("Q"));
    EXPECT_EQ(s.wait_exit().exit_status, 255);
  }

  // A propagation of the observations into the named results file: the program must say `said`
  // and go back to the main menu, after another name (/dev/null) where `said` asks for one.
  void propagate_into(const std::string& name, const std::string& said, const std::string& observations = "xor.obs") {
    pipe_session s(dir_.path());
    ASSERT_TRUE(s.expect(main_menu));
    ASSERT_TRUE(s.send("Pxor.wts\n" + observations + "\n"));
    ASSERT_TRUE(s.expect(results_prompt));
    const bool asks_again = said.find("Reenter") != std::string::npos;
    ASSERT_TRUE(s.send(name + (asks_again ? "\n/dev/null\n" : "\n")));
    ASSERT_TRUE(s.expect(said + whole_main_menu));
    EXPECT_EQ(s.transcript().size(),
              s.transcript().find(results_prompt) + results_prompt.size() + said.size() + whole_main_menu.size());
    ASSERT_TRUE(s.send("Q"));
    EXPECT_EQ(s.wait_exit().exit_status, 255);
  }

  temp_dir dir_;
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

// Writes text into a FIFO once the program opens it for reading, from a thread of its own.
class fifo_writer {
 public:
  fifo_writer(const std::filesystem::path& path, std::string text) {
    EXPECT_EQ(mkfifo(path.c_str(), 0644), 0);
    thread_ = std::thread([path, text = std::move(text)] {
      const int fd = open(path.c_str(), O_WRONLY);
      if (fd < 0) return;
      (void)!write(fd, text.data(), text.size());
      close(fd);
    });
  }
  ~fifo_writer() { thread_.join(); }
  fifo_writer(const fifo_writer&) = delete;
  fifo_writer& operator=(const fifo_writer&) = delete;

 private:
  std::thread thread_;
};

TEST_F(Faults, FifosAreReadLikeFiles) {
  {
    const fifo_writer empty(dir_.file("empty.fifo"), "");
    const fifo_writer network(dir_.file("net.fifo"), xor_weights_file);
    const fifo_writer observations(dir_.file("obs.fifo"), xor_observations);
    const program_result result = run_on_pipes("Pempty.fifo\nnet.fifo\nobs.fifo\nout.res\nQ", dir_.path());
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_NE(result.output.find(read_prompt + not_architectural + read_prompt + observations_prompt + results_prompt +
                                 "\n\n(T)rain"),
              std::string::npos)
        << printable(result.output);
  }
  const program_result from_file = run_on_pipes("Pxor.wts\nxor.obs\nfile.res\nQ", dir_.path());
  EXPECT_EQ(from_file.exit_status, 255);
  EXPECT_EQ(dir_.read("out.res"), dir_.read("file.res"));
}

TEST_F(Faults, ADirectoryIsNoFileAtAnyNamePrompt) {
  const program_result result =
      run_on_pipes("Pdir\nxor.wts\ndir\nxor.obs\n/dev/null\nTRdir\nxor.wts\n\n\ndir\nxor.set\n4\nQ", dir_.path());
  EXPECT_EQ(result.exit_status, 255);
  EXPECT_NE(result.output.find(read_prompt + "\ndir not found.  Please reenter." + observations_prompt +
                               "\ndir not found.  Please reenter" + results_prompt),
            std::string::npos)
      << printable(result.output);
  EXPECT_NE(result.output.find(read_prompt + "\ndir not found.  Please reenter.\nLearning rate"), std::string::npos);
  EXPECT_NE(result.output.find(set_prompt + "\ndir not found.  Please reenter." + count_prompt), std::string::npos);
  EXPECT_NE(result.output.find(menu_bottom), std::string::npos);
}

TEST_F(Faults, AFileThatCannotBeReadIsNotFound) {
  dir_.write("locked.wts", xor_weights_file);
  ASSERT_EQ(chmod(dir_.file("locked.wts").c_str(), 0), 0);
  // The user the program runs as must reach the directory; root reads any file, so a root
  // test runs the program as an unprivileged user.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  std::unique_ptr<program_session> s;
  if (geteuid() == 0) {
    s = std::make_unique<unprivileged_session>(dir_.path());
  } else {
    s = std::make_unique<pipe_session>(dir_.path());
  }
  ASSERT_TRUE(s->expect(main_menu));
  ASSERT_TRUE(s->send("Plocked.wts\n"));
  ASSERT_TRUE(s->expect(read_prompt + "\nlocked.wts not found.  Please reenter."));
  ASSERT_TRUE(s->send("xor.wts\n"));
  ASSERT_TRUE(s->expect(observations_prompt));
  ASSERT_TRUE(s->send("locked.wts\nxor.obs\n/dev/null\nQ"));
  ASSERT_TRUE(s->expect("\nlocked.wts not found.  Please reenter" + results_prompt));
  EXPECT_EQ(s->wait_exit().exit_status, 255);
}

// A file opened at its prompt is read whole even if its name goes before the next prompt.
TEST_F(Faults, AFileThatVanishesBetweenPromptsIsStillRead) {
  {
    pipe_session s(dir_.path());
    ASSERT_TRUE(s.expect(main_menu));
    ASSERT_TRUE(s.send("TRxor.wts\n\n0.1\nxor.set\n"));
    ASSERT_TRUE(s.expect(count_prompt));
    std::filesystem::remove(dir_.file("xor.set"));
    ASSERT_TRUE(s.send("4\n"));
    ASSERT_TRUE(s.expect(" cycles *****" + save_prompt));
    ASSERT_TRUE(s.send("\nnQ"));
    EXPECT_EQ(s.wait_exit().exit_status, 255);
  }
  const program_result expected = run_on_pipes("Pxor.wts\nxor.obs\nexpected.res\nQ", dir_.path());
  ASSERT_EQ(expected.exit_status, 255);
  pipe_session s(dir_.path());
  ASSERT_TRUE(s.expect(main_menu));
  ASSERT_TRUE(s.send("Pxor.wts\nxor.obs\n"));
  ASSERT_TRUE(s.expect(results_prompt));
  std::filesystem::remove(dir_.file("xor.obs"));
  ASSERT_TRUE(s.send("vanished.res\nQ"));
  EXPECT_EQ(s.wait_exit().exit_status, 255);
  EXPECT_EQ(dir_.read("vanished.res"), dir_.read("expected.res"));
}

// A few bytes may declare billions of weights: the file is refused once it runs out,
// and the program's memory grows with what the file holds, not with what it declares.
TEST_F(Faults, HugeDeclaredWidthsAreRefusedInLittleMemory) {
  static const struct {
    const char* comment;
    std::string text;
  } cases[] = {
      {"three layers of 32767: two billion weights", "@0 3 32767 32767 32767\n0.5 0.5\n"},
      {"32767 layers, five widths given", "@0 32767 32767 32767 32767 32767 32767\n"},
      {"a block of 32767 x 32767 cut after a thousand weights", "@0 2 32767 32767\n" + [] {
         std::string weights;
         for (int i = 0; i < 1000; ++i) weights += "0.5 ";
         return weights;
       }()},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.comment);
    dir_.write("huge.wts", row.text);
    pipe_session s(dir_.path());
    ASSERT_TRUE(s.expect(main_menu));
    ASSERT_TRUE(s.send("P"));
    ASSERT_TRUE(s.expect(read_prompt));
    const long before = status_kb(s.pid(), "VmHWM");
    ASSERT_TRUE(s.send("huge.wts\n"));
    ASSERT_TRUE(s.expect(not_architectural + read_prompt, 10000ms));
    const long after = status_kb(s.pid(), "VmHWM");
    ASSERT_GT(before, 0);
    EXPECT_LT(after - before, 4096) << "peak memory grew from " << before << " kB to " << after << " kB";
    ASSERT_TRUE(s.send("xor.wts\nxor.obs\n/dev/null\nQ"));
    EXPECT_EQ(s.wait_exit().exit_status, 255);
  }
}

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
