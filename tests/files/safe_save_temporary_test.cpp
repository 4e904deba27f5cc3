// The safe save's temporary file, unnamed where the file system allows it and named beside the
// target elsewhere: streamed to as the text comes, gone without a trace when a save is left
// unfinished, fails at the file-size limit, or the process exits, and removed on demand.
#include "files/safe_save.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "files/safe_save_fixture.hpp"

namespace synova::test {
namespace {

namespace fs = std::filesystem;

// The files a process holds open in dir that have no name there (unnamed or removed ones).
std::vector<fs::path> unnamed_files_in(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = fs::read_symlink(entry.path(), error).string();
    const bool unnamed = target.starts_with(dir.string() + "/") && target.ends_with(" (deleted)");
    if (!error && unnamed) found.push_back(entry.path());
  }
  return found;
}

// Where the file system makes unnamed files the new file has no name until it is whole, so a
// killed process leaves nothing; elsewhere it is a hidden file beside the target.
const struct temporary_case {
  const char* comment;
  save_fault fault;
  std::size_t named;    // the temporary's names in the directory while it is written
  std::size_t unnamed;  // and the files without one
} temporary_cases[] = {
    {"an unnamed file", save_fault::none, 0, 1},
    {"a file system without unnamed files: a named temporary", save_fault::unnamed, 1, 0},
};

// The text reaches the temporary file while it is written, not all at the end, so a large
// results file costs no memory of its size.
TEST_F(SafeSave, LongTextIsStreamedToTheTemporaryFile) {
  for (const temporary_case& c : temporary_cases) {
    SCOPED_TRACE(c.comment);
    const fs::path target = dir_.file("results");
    fs::remove(target);
    inject_save_fault(c.fault);
    safe_save file;
    ASSERT_TRUE(file.open(target));
    const std::string line(100, 'r');
    for (int i = 0; i < 10000; ++i) file.write(line);
    const std::vector<std::string> names = dir_.names();
    ASSERT_EQ(names.size(), c.named);
    const std::vector<fs::path> unnamed = unnamed_files_in(dir_.path());
    ASSERT_EQ(unnamed.size(), c.unnamed);
    const fs::path temporary = c.named == 1 ? dir_.path() / names[0] : unnamed[0];
    EXPECT_NE(temporary.filename(), "results");
    EXPECT_GE(fs::file_size(temporary), 900000u);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(file.finish(), save_status::saved);
    EXPECT_EQ(fs::file_size(target), 1000000u);
    EXPECT_EQ(mode_of(target), 0644u);
    EXPECT_EQ(dir_.names(), std::vector<std::string>{"results"});
    EXPECT_TRUE(unnamed_files_in(dir_.path()).empty());
  }
}

TEST_F(SafeSave, AnUnfinishedSaveLeavesNoTrace) {
  for (const temporary_case& c : temporary_cases) {
    SCOPED_TRACE(c.comment);
    const fs::path target = dir_.file("net.wts");
    dir_.write("net.wts", "good old file");
    inject_save_fault(c.fault);
    {
      safe_save file;
      ASSERT_TRUE(file.open(target));
      file.write("half of it");
      EXPECT_EQ(dir_.names().size(), 1 + c.named);
      EXPECT_EQ(unnamed_files_in(dir_.path()).size(), c.unnamed);
    }
    EXPECT_EQ(dir_.names(), std::vector<std::string>{"net.wts"});
    EXPECT_TRUE(unnamed_files_in(dir_.path()).empty());
    EXPECT_EQ(dir_.read("net.wts"), "good old file");
  }
}

// Beyond the file-size limit the write fails and is reported as any failed write: the
// program is not ended by SIGXFSZ, and the old file and the directory stay as they were.
TEST_F(SafeSave, AFileSizeLimitFailsTheWrite) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  for (const temporary_case& c : temporary_cases) {
    SCOPED_TRACE(c.comment);
    dir_.write("net.wts", "good old file");
    inject_save_fault(c.fault);
    rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const save_status status = save(dir_.file("net.wts"), std::string(200 * 1024, 'w'));
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_EQ(status, save_status::write_failed);
    EXPECT_EQ(dir_.read("net.wts"), "good old file");
    EXPECT_EQ(dir_.names(), std::vector<std::string>{"net.wts"});
    sigset_t pending;
    ASSERT_EQ(sigpending(&pending), 0);
    EXPECT_FALSE(sigismember(&pending, SIGXFSZ));
  }
}

// What a signal handler does before the program dies in the middle of a save, where the
// temporary has a name.
TEST_F(SafeSave, PendingTemporaryIsRemovedOnDemand) {
  const fs::path target = dir_.file("net.wts");
  inject_save_fault(save_fault::unnamed);
  safe_save file;
  ASSERT_TRUE(file.open(target));
  file.write("half of it");
  ASSERT_EQ(dir_.names().size(), 1u);
  remove_pending_temporary();
  EXPECT_TRUE(dir_.names().empty());
  remove_pending_temporary();
}

// Several saves at once (a command's files, put in place together): each named temporary is
// known to the handler, an abandoned save removes its own alone, and settled files take their
// names only when finished.
TEST_F(SafeSave, SeveralSavesAtOnceAreEachRemovedOrPutInPlace) {
  {
    std::vector<std::unique_ptr<safe_save>> files;
    for (const char* name : {"a.set", "b.set", "c.set"}) {
      inject_save_fault(save_fault::unnamed);
      files.push_back(std::make_unique<safe_save>());
      ASSERT_TRUE(files.back()->open(dir_.file(name)));
      files.back()->write("half of it");
    }
    ASSERT_EQ(dir_.names().size(), 3u);
    files[1].reset();
    EXPECT_EQ(dir_.names().size(), 2u);
    remove_pending_temporary();
    EXPECT_TRUE(dir_.names().empty());
  }
  dir_.write("a.set", "old");
  safe_save first;
  safe_save second;
  ASSERT_TRUE(first.open(dir_.file("a.set")));
  ASSERT_TRUE(second.open(dir_.file("b.set")));
  first.write("new a");
  second.write("new b");
  ASSERT_EQ(first.settle(), save_status::saved);
  ASSERT_EQ(second.settle(), save_status::saved);
  EXPECT_EQ(dir_.read("a.set"), "old");
  EXPECT_FALSE(dir_.exists("b.set"));
  EXPECT_EQ(first.finish(), save_status::saved);
  EXPECT_EQ(second.finish(), save_status::saved);
  EXPECT_EQ(dir_.read("a.set"), "new a");
  EXPECT_EQ(dir_.read("b.set"), "new b");
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"a.set", "b.set"}));
}

TEST_F(SafeSave, ExitDuringASaveRemovesTheTemporary) {
  const fs::path target = dir_.file("net.wts");
  inject_save_fault(save_fault::unnamed);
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
