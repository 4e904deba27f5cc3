// Safe saving onto the targets a name may lead to: a new file gets the plain create mode, an old
// one is replaced whole keeping its mode or kept whatever step fails, links are followed, and
// devices, FIFOs and the program's own descriptors are written in place.
#include "files/safe_save.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "files/safe_save_fixture.hpp"

namespace synova::test {
namespace {

namespace fs = std::filesystem;

TEST_F(SafeSave, NewFileGetsThePlainCreateModeAndNothingElseIsLeft) {
  const fs::path target = dir_.file("net.wts");
  EXPECT_EQ(save(target, "@0.250000 2\n"), save_status::saved);
  EXPECT_EQ(dir_.read("net.wts"), "@0.250000 2\n");
  EXPECT_EQ(mode_of(target), 0644u);
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"net.wts"});
}

TEST_F(SafeSave, ExistingFileIsReplacedKeepingItsMode) {
  const fs::path target = dir_.file("net.wts");
  dir_.write("net.wts", std::string(1000, 'x'));
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  EXPECT_EQ(save(target, "short"), save_status::saved);
  EXPECT_EQ(dir_.read("net.wts"), "short");
  EXPECT_EQ(mode_of(target), 0640u);
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"net.wts"});
}

TEST_F(SafeSave, SymbolicLinksAreFollowedAndStayLinks) {
  fs::create_directory(dir_.path() / "sub");
  dir_.write("sub/real", "old");
  // A relative link is taken from the link's own directory, not from the current one.
  fs::create_symlink("real", dir_.path() / "sub" / "link");
  fs::create_symlink("sub/link", dir_.path() / "chain");
  EXPECT_EQ(save(dir_.path() / "chain", "new"), save_status::saved);
  EXPECT_TRUE(fs::is_symlink(dir_.path() / "chain"));
  EXPECT_TRUE(fs::is_symlink(dir_.path() / "sub" / "link"));
  EXPECT_EQ(dir_.read("sub/real"), "new");
  std::vector<std::string> in_sub;
  for (const auto& entry : fs::directory_iterator(dir_.path() / "sub")) in_sub.push_back(entry.path().filename());
  std::sort(in_sub.begin(), in_sub.end());
  EXPECT_EQ(in_sub, (std::vector<std::string>{"link", "real"}));

  // A dangling link creates the file it names.
  fs::create_symlink("made", dir_.path() / "dangling");
  EXPECT_EQ(save(dir_.path() / "dangling", "made"), save_status::saved);
  EXPECT_EQ(dir_.read("made"), "made");
  EXPECT_TRUE(fs::is_symlink(dir_.path() / "dangling"));
}

TEST_F(SafeSave, TargetsThatCannotBeOpened) {
  fs::create_directory(dir_.path() / "sub");
  dir_.write("file", "kept");
  fs::create_symlink("loop", dir_.path() / "loop");
  const struct {
    const char* comment;
    std::string target;
  } cases[] = {
      {"a directory", (dir_.path() / "sub").string()},
      {"a directory through a trailing slash", (dir_.path() / "sub").string() + "/"},
      {"a missing directory", (dir_.path() / "none" / "x").string()},
      {"a file used as a directory", (dir_.path() / "file" / "x").string()},
      {"a link to itself", (dir_.path() / "loop").string()},
      {"a directory where nothing may be created", "/proc/synova-weights.wts"},
      {"an empty name", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    safe_save file;
    EXPECT_FALSE(file.open(c.target));
  }
  EXPECT_EQ(dir_.read("file"), "kept");
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"file", "loop", "sub"}));
}

TEST_F(SafeSave, EveryFailingStepKeepsTheOldFileAndRemovesTheTemporary) {
  static const struct {
    const char* comment;
    save_fault fault;
    save_status expected;
  } cases[] = {
      {"the file cannot be created", save_fault::open, save_status::open_failed},
      {"a write fails (disk full)", save_fault::write, save_status::write_failed},
      {"the data cannot be synced", save_fault::sync, save_status::write_failed},
      {"the close reports a delayed error", save_fault::close, save_status::write_failed},
      {"the rename fails", save_fault::rename, save_status::write_failed},
  };
  const fs::path target = dir_.file("net.wts");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    dir_.write("net.wts", "good old file");
    inject_save_fault(c.fault);
    EXPECT_EQ(save(target, "new text"), c.expected);
    EXPECT_EQ(dir_.read("net.wts"), "good old file");
    EXPECT_EQ(dir_.names(), std::vector<std::string>{"net.wts"});
    // The fault is spent: the next save goes through.
    EXPECT_EQ(save(target, "new text"), save_status::saved);
    EXPECT_EQ(dir_.read("net.wts"), "new text");
  }
}

TEST_F(SafeSave, DevicesAreWrittenInPlace) {
  EXPECT_EQ(save("/dev/null", "anything"), save_status::saved);
  // /dev/full takes the open and refuses every write.
  EXPECT_EQ(save("/dev/full", "anything"), save_status::write_failed);
  EXPECT_TRUE(fs::is_character_file("/dev/full"));

  const fs::path fifo = dir_.path() / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(save(fifo, "through the pipe"), save_status::saved);
  char received[64] = {};
  EXPECT_EQ(::read(reader, received, sizeof received), 16);
  EXPECT_STREQ(received, "through the pipe");
  ::close(reader);
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"fifo"});
}

// A name of one of the program's own descriptors is written through that descriptor, at its
// position, as a shell redirection writes: a log that standard output appends to keeps what
// it holds and gets the text after it, in the same file.
TEST_F(SafeSave, OwnDescriptorsAreWrittenThroughInPlace) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const int log = ::open(dir_.file("log.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  ASSERT_GE(log, 0);
  ASSERT_EQ(::write(log, "earlier\n", 8), 8);
  struct stat before;
  ASSERT_EQ(fstat(log, &before), 0);
  const int read_only = ::open(dir_.file("log.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(read_only, 0);
  fs::create_symlink("/dev/fd/" + std::to_string(ends[1]), dir_.path() / "to_pipe");
  const std::string pipe_number = std::to_string(ends[1]);
  const std::string log_number = std::to_string(log);

  const struct {
    const char* comment;
    std::string name;
    bool into_pipe;  // else into the log
  } cases[] = {
      {"/dev/fd/N of a pipe", "/dev/fd/" + pipe_number, true},
      {"/proc/self/fd/N", "/proc/self/fd/" + pipe_number, true},
      {"/proc/<pid>/fd/N", "/proc/" + std::to_string(getpid()) + "/fd/" + pipe_number, true},
      {"a link to /dev/fd/N", (dir_.path() / "to_pipe").string(), true},
      {"a log opened for appending", "/dev/fd/" + log_number, false},
  };
  std::string logged = "earlier\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    const std::string text = std::string("results through ") + c.comment + "\n";
    EXPECT_EQ(save(c.name, text), save_status::saved);
    if (c.into_pipe) {
      std::string received(text.size(), '\0');
      EXPECT_EQ(::read(ends[0], received.data(), received.size()), static_cast<ssize_t>(text.size()));
      EXPECT_EQ(received, text);
    } else {
      logged += text;
    }
    // The descriptor itself stays open.
    EXPECT_GE(fcntl(ends[1], F_GETFD), 0);
    EXPECT_GE(fcntl(log, F_GETFD), 0);
  }
  EXPECT_EQ(dir_.read("log.txt"), logged);
  struct stat after;
  ASSERT_EQ(stat(dir_.file("log.txt").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"log.txt", "to_pipe"}));

  // Open only for reading, or not open at all: nothing can be written there.
  safe_save file;
  EXPECT_FALSE(file.open("/dev/fd/" + std::to_string(read_only)));
  ::close(read_only);
  EXPECT_FALSE(file.open("/dev/fd/" + std::to_string(read_only)));
  ::close(log);
  ::close(ends[0]);
  ::close(ends[1]);
}

}  // namespace
}  // namespace synova::test
