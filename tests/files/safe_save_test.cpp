// Safe saving: the target is replaced whole or not at all, whatever step fails, links are
// followed, devices and the program's own descriptors written in place, and no temporary file
// is left behind.
#include "files/safe_save.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <span>
#include <string_view>
#include <thread>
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

// Texts written as a list, straight from where they are, give the bytes of writing each one
// (empty ones and more than one call's worth of pieces among them), and fail as one write does.
TEST_F(SafeSave, TextsInPiecesGiveTheBytesOfOneWriteEach) {
  std::vector<std::string> texts;
  std::string expected = "head ";
  for (int i = 0; i < 3000; ++i) {
    std::string t;
    for (int j = 0; j < i * 7 % 301; ++j) t += static_cast<char>('a' + (i + j) % 26);
    texts.push_back(t);
  }
  std::vector<std::string_view> pieces(texts.begin(), texts.end());
  for (const std::string& t : texts) expected += t;
  expected += " tail";
  const auto save_in_pieces = [&](const std::string& target) {
    safe_save file;
    if (!file.open(target)) return save_status::open_failed;
    file.write("head ");
    file.write(pieces);
    file.write(std::span<const std::string_view>{});
    file.write(" tail");
    return file.finish();
  };
  EXPECT_EQ(save_in_pieces(dir_.file("results")), save_status::saved);
  EXPECT_EQ(dir_.read("results"), expected);

  EXPECT_EQ(save_in_pieces("/dev/full"), save_status::write_failed);

  // Into a pipe read slowly, with a timer's signal cutting calls short: every byte arrives, in
  // order, whatever each call took.
  {
    const fs::path fifo = dir_.path() / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // The timer's signal is for the writer alone: the reader starts with it blocked.
    sigset_t alarm_only, mask_before;
    sigemptyset(&alarm_only);
    sigaddset(&alarm_only, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm_only, &mask_before);
    // The reading end is open before the save opens the other, so that no open waits (a timer
    // signal would cut it short), and a writing end is held until the save is done, so that the
    // reader meets the end of the data only then; its reads wait for data.
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK), 0);
    const int held_open = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(held_open, 0);
    std::thread reader([&] {
      char chunk[4096];
      for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) != 0;) {
        if (n < 0) continue;
        received.append(chunk, static_cast<std::size_t>(n));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      ::close(fd);
    });
    pthread_sigmask(SIG_SETMASK, &mask_before, nullptr);
    struct sigaction tick{}, before{};
    tick.sa_handler = [](int) {};
    sigemptyset(&tick.sa_mask);
    tick.sa_flags = 0;  // no restart: a call in progress returns what it wrote
    ASSERT_EQ(sigaction(SIGALRM, &tick, &before), 0);
    itimerval every{{0, 1000}, {0, 1000}}, off{};
    ASSERT_EQ(setitimer(ITIMER_REAL, &every, nullptr), 0);
    const save_status piped = save_in_pieces(fifo);
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &before, nullptr);
    ::close(held_open);
    reader.join();
    EXPECT_EQ(piped, save_status::saved);
    EXPECT_EQ(received, expected);
    fs::remove(fifo);
  }

  // A limit met in the middle of a call: part of it is written, then the write fails.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  dir_.write("net.wts", "good old file");
  rlimit small = saved;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const save_status status = save_in_pieces(dir_.file("net.wts"));
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  EXPECT_GT(expected.size(), 64u * 1024);
  EXPECT_EQ(status, save_status::write_failed);
  EXPECT_EQ(dir_.read("net.wts"), "good old file");
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"net.wts", "results"}));
  sigset_t pending;
  ASSERT_EQ(sigpending(&pending), 0);
  EXPECT_FALSE(sigismember(&pending, SIGXFSZ));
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
