// Texts saved as a list of pieces, straight from where they are: the bytes of writing each one,
// into a file, a full device, a pipe read slowly while a timer cuts calls short, and up to a
// file-size limit met in the middle of a call.
#include "files/safe_save.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "files/safe_save_fixture.hpp"

namespace synova::test {
namespace {

namespace fs = std::filesystem;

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

}  // namespace
}  // namespace synova::test
