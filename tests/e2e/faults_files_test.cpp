// Odd input files from end to end: FIFOs, directories, files that cannot be read or vanish
// between prompts, and a few bytes that declare billions of weights. The program reads what is
// there or asks again, and its memory grows with what a file holds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "e2e/faults_fixture.hpp"
#include "support/e2e.hpp"
#include "support/program_texts.hpp"

namespace synova::test {
namespace {

using namespace std::chrono_literals;

// A value from /proc/<pid>/status in kB ("VmHWM", "VmRSS"), or -1.
long status_kb(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, field.size() + 1, field + ":") == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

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

}  // namespace
}  // namespace synova::test
