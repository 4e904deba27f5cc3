// Safe saving: the target is replaced whole or not at all, whatever step fails, links are
// followed, devices written in place, and no temporary file is left behind.
#include "files/safe_save.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace synova {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

save_status save(const std::string& target, const std::string& text) {
  safe_save file;
  if (!file.open(target)) return save_status::open_failed;
  file.write(text);
  return file.finish();
}

class SafeSave : public ::testing::Test {
 protected:
  void SetUp() override { old_umask_ = umask(022); }
  void TearDown() override {
    umask(old_umask_);
    inject_save_fault(save_fault::none);
  }
  test::temp_dir dir_;
  mode_t old_umask_ = 0;
};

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

// The text reaches the temporary file while it is written, not all at the end, so a large
// results file costs no memory of its size.
TEST_F(SafeSave, LongTextIsStreamedToTheTemporaryFile) {
  const fs::path target = dir_.file("results");
  safe_save file;
  ASSERT_TRUE(file.open(target));
  const std::string line(100, 'r');
  for (int i = 0; i < 10000; ++i) file.write(line);
  const auto names = dir_.names();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_NE(names[0], "results");
  EXPECT_GE(fs::file_size(dir_.path() / names[0]), 900000u);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(file.finish(), save_status::saved);
  EXPECT_EQ(fs::file_size(target), 1000000u);
}

TEST_F(SafeSave, AnUnfinishedSaveLeavesNoTrace) {
  const fs::path target = dir_.file("net.wts");
  dir_.write("net.wts", "good old file");
  {
    safe_save file;
    ASSERT_TRUE(file.open(target));
    file.write("half of it");
    EXPECT_EQ(dir_.names().size(), 2u);
  }
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"net.wts"});
  EXPECT_EQ(dir_.read("net.wts"), "good old file");
}

// What a signal handler does before the program dies in the middle of a save.
TEST_F(SafeSave, PendingTemporaryIsRemovedOnDemand) {
  const fs::path target = dir_.file("net.wts");
  safe_save file;
  ASSERT_TRUE(file.open(target));
  file.write("half of it");
  remove_pending_temporary();
  EXPECT_TRUE(dir_.names().empty());
  remove_pending_temporary();
}

TEST_F(SafeSave, ExitDuringASaveRemovesTheTemporary) {
  const fs::path target = dir_.file("net.wts");
  EXPECT_EXIT(
      {
        safe_save file;
        if (file.open(target)) file.write("half of it");
        std::exit(255);
      },
      ::testing::ExitedWithCode(255), "");
  EXPECT_TRUE(dir_.names().empty());
}

}  // namespace
}  // namespace synova
