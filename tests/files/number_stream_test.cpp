// Numbers read from files and pipes: layouts that read alike, the stop at the first entry that
// is no number, tokens cut by the 64 KiB chunk boundary or longer than a chunk, read errors.
#include "files/number_stream.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/temp_dir.hpp"

namespace synova::test {
namespace {

constexpr std::size_t chunk = 64 * 1024;

std::vector<std::uint32_t> bit_patterns(const std::vector<float>& values) {
  std::vector<std::uint32_t> patterns;
  for (float value : values) patterns.push_back(std::bit_cast<std::uint32_t>(value));
  return patterns;
}

// Every real until the first failing read.
std::vector<float> read_reals(number_stream& numbers) {
  std::vector<float> values;
  float value = 0.0f;
  while (numbers.read_real(value)) values.push_back(value);
  return values;
}

// The text of `count` random numbers, a line end after every seventh, and their values.
// Multiples of 1/64: their six decimals are exact.
std::pair<std::string, std::vector<float>> random_numbers(std::mt19937& random, int count, const char* line_end) {
  std::string text;
  std::vector<float> values;
  for (int i = 0; i < count; ++i) {
    const float value = static_cast<float>(static_cast<int>(random() % 2000001) - 1000000) / 64.0f;
    text += std::to_string(value);
    text += i % 7 == 0 ? line_end : " ";
    values.push_back(value);
  }
  return {text, values};
}

class NumberStream : public testing::Test {
 protected:
  ~NumberStream() override {
    for (int fd : fds_) ::close(fd);
  }

  // A file holding exactly these bytes, open for reading.
  int open_text(std::string_view bytes) {
    dir_.write("numbers.txt", bytes);
    const int fd = ::open(dir_.file("numbers.txt").c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    fds_.push_back(fd);
    return fd;
  }

  std::vector<float> reals_of(std::string_view bytes) {
    number_stream numbers(open_text(bytes));
    std::vector<float> values = read_reals(numbers);
    EXPECT_FALSE(numbers.failed());
    return values;
  }

  temp_dir dir_;
  std::vector<int> fds_;
};

TEST_F(NumberStream, LayoutsReadAlike) {
  static const char* const layouts[] = {
      "1.5 -2 0.25 3e2 -0.000001\n",                  // one line
      "1.5\n-2\n0.25\n3e2\n-0.000001\n",              // one per line
      "1.5\t-2\t\t0.25\t3e2 \t-0.000001\t\n",         // tabs
      "1.5\r\n-2\r\n0.25\r\n3e2\r\n-0.000001\r\n",    // CR LF line ends
      "\n\n1.5 -2\n\n\n0.25\n   \n3e2\n\n-0.000001\n\n",  // blank lines, before the first number too
      "  \v\f1.5 -2 0.25 3e2 -0.000001",              // no final line end
      "+1.5 -2.0 .25 300 -1e-6 ",                     // other spellings of the same values
  };
  const std::vector<float> expected = {1.5f, -2.0f, 0.25f, 300.0f, -0.000001f};
  for (const char* layout : layouts) {
    SCOPED_TRACE(testing::PrintToString(std::string(layout)));
    EXPECT_EQ(bit_patterns(reals_of(layout)), bit_patterns(expected));
  }
}

TEST_F(NumberStream, FirstEntryThatIsNoNumberEndsTheNumbers) {
  struct stop_case {
    std::string_view text;
    std::vector<float> before;  // the numbers read before the stop
    scan_status why;
  };
  static const stop_case cases[] = {
      {"1 2 x 3 4\n", {1, 2}, scan_status::not_a_number},  // text, though numbers follow
      {"1 2 - 3\n", {1, 2}, scan_status::sign_only},       // a lone sign
      {"1 -x 3\n", {1}, scan_status::sign_only},
      {"1 3.5e39 2\n", {1}, scan_status::out_of_range},    // beyond the float range
      {"1 1e 2\n", {1, 1}, scan_status::not_a_number},     // "1e" is 1, then the 'e' is no number
      {"1 2,5 3\n", {1, 2}, scan_status::not_a_number},    // the comma stops
      {"0.5 inf 1\n", {0.5f}, scan_status::not_a_number},  // no inf
      {"0.5 . 1\n", {0.5f}, scan_status::not_a_number},
      {std::string_view("1 2\0 3\n", 7), {1, 2}, scan_status::not_a_number},  // NUL ends an entry, and is none
  };
  for (const stop_case& c : cases) {
    SCOPED_TRACE(c.text);
    number_stream numbers(open_text(c.text));
    EXPECT_EQ(bit_patterns(read_reals(numbers)), bit_patterns(c.before));
    float real = 7.0f;
    int integer = 7;
    EXPECT_FALSE(numbers.read_real(real));  // and stays stopped
    EXPECT_FALSE(numbers.read_int(integer));
    EXPECT_EQ(real, 7.0f);
    EXPECT_EQ(integer, 7);
    EXPECT_FALSE(numbers.failed());
    EXPECT_TRUE(numbers.stopped());
    EXPECT_EQ(numbers.stop_reason(), c.why);
  }
  number_stream underflow(open_text("0.5 1e-50 1\n"));
  EXPECT_EQ(bit_patterns(read_reals(underflow)), bit_patterns({0.5f, 0.0f, 1}));  // zero, and no stop
  EXPECT_FALSE(underflow.stopped());
}

// A reader of whole entries gets no more than it asks for when a byte that no number holds
// (a NUL of a file of zeros) ends the entry there: the entry is refused, and nothing after it
// is read.
TEST_F(NumberStream, WholeEntriesEndAtAByteThatNoNumberHolds) {
  const std::string zeros(8 * chunk, '\0');
  number_stream numbers(open_text(zeros));
  const std::string_view entries = numbers.whole_entries(chunk);
  EXPECT_GE(entries.size(), chunk);
  EXPECT_LT(entries.size(), 8 * chunk);
  const std::string mixed = "1 2 3x" + std::string(3 * chunk, '7');
  number_stream cut(open_text(mixed));
  EXPECT_EQ(cut.whole_entries(4), "1 2 3x");
}

TEST_F(NumberStream, IntegersAreDigitsOnlyIn16Bits) {
  number_stream numbers(open_text("  +7\n-32768\t32767 3.9 4"));
  int value = 0;
  ASSERT_TRUE(numbers.read_int(value));
  EXPECT_EQ(value, 7);
  ASSERT_TRUE(numbers.read_int(value));
  EXPECT_EQ(value, -32768);
  ASSERT_TRUE(numbers.read_int(value));
  EXPECT_EQ(value, 32767);
  ASSERT_TRUE(numbers.read_int(value));
  EXPECT_EQ(value, 3);                      // ".9" is left
  EXPECT_FALSE(numbers.read_int(value));    // and is no integer
  EXPECT_EQ(value, 3);

  number_stream beyond(open_text("5 32768 6"));
  ASSERT_TRUE(beyond.read_int(value));
  EXPECT_FALSE(beyond.read_int(value));
  EXPECT_FALSE(beyond.read_int(value));
  EXPECT_EQ(value, 5);
}

// The network file's reading order: the marker, the learning rate and layer count, the widths,
// then the weights.
TEST_F(NumberStream, ReadsANetworkFileInOrder) {
  number_stream numbers(open_text(
      "@0.250000 3\n3 4 1 \n\n   0.418203   -1.207551    0.033912 \n\n  -0.291748    1.834206 \n"));
  char marker = 0;
  float beta = 0.0f;
  int layers = 0;
  int widths[3] = {};
  ASSERT_TRUE(numbers.read_first_char(marker));
  EXPECT_EQ(marker, '@');
  ASSERT_TRUE(numbers.read_real(beta));
  ASSERT_TRUE(numbers.read_int(layers));
  for (int& width : widths) ASSERT_TRUE(numbers.read_int(width));
  EXPECT_EQ(beta, 0.25f);
  EXPECT_EQ(layers, 3);
  EXPECT_EQ(widths[0], 3);
  EXPECT_EQ(widths[1], 4);
  EXPECT_EQ(widths[2], 1);
  const std::vector<float> weights = {0.418203f, -1.207551f, 0.033912f, -0.291748f, 1.834206f};
  EXPECT_EQ(bit_patterns(read_reals(numbers)), bit_patterns(weights));
}

TEST_F(NumberStream, FirstCharSkipsNothing) {
  char c = 0;
  number_stream blank_first(open_text(" @0.5 2\n"));
  ASSERT_TRUE(blank_first.read_first_char(c));
  EXPECT_EQ(c, ' ');

  number_stream empty(open_text(""));
  EXPECT_FALSE(empty.read_first_char(c));
  EXPECT_FALSE(empty.failed());
}

// A number that starts a few bytes before the end of the first chunk and ends in the next.
TEST_F(NumberStream, NumberAcrossTheChunkBoundary) {
  struct token_case {
    const char* text;
    float value;
  };
  static const token_case tokens[] = {
      {"-1.25e+2", -125.0f},
      {"1e5", 100000.0f},  // cut after "1e", it would read as 1 and stop at the 'e'
      {"123456", 123456.0f},
      {"0.000123", 0.000123f},
  };
  for (const token_case& token : tokens) {
    for (std::size_t before = 0; before <= 10; ++before) {
      SCOPED_TRACE(std::string(token.text) + ", starting " + std::to_string(before) + " bytes before the boundary");
      // The chunk is full of numbers: "9 " pairs, behind one blank when the start is odd.
      const std::size_t start = chunk - before;
      std::string text(start % 2, ' ');
      for (std::size_t pairs = 0; pairs < start / 2; ++pairs) text.append("9 ");
      text.append(token.text).append(" 2\n");
      const std::vector<float> values = reals_of(text);
      ASSERT_EQ(values.size(), start / 2 + 2);
      EXPECT_EQ(values[values.size() - 2], token.value);
      EXPECT_EQ(values.back(), 2.0f);
    }
  }
}

TEST_F(NumberStream, TokensLongerThanAChunk) {
  // 0.333... with 300000 digits, then another number.
  std::string thirds = "0.";
  thirds.append(300000, '3').append(" 2");
  EXPECT_EQ(bit_patterns(reals_of(thirds)), bit_patterns({1.0f / 3.0f, 2.0f}));

  // A 200000-digit integer scaled back by its exponent.
  std::string scaled = "7";
  scaled.append(200000, '0').append("e-200000\n");
  EXPECT_EQ(bit_patterns(reals_of(scaled)), bit_patterns({7.0f}));

  // White space longer than a chunk before a number.
  std::string spaced(3 * chunk + 5, ' ');
  spaced.append("5");
  EXPECT_EQ(bit_patterns(reals_of(spaced)), bit_patterns({5.0f}));

  // An integer of 200000 digits is beyond 16 bits.
  std::string long_integer = "1 ";
  long_integer.append(200000, '1').append(" 2");
  number_stream numbers(open_text(long_integer));
  int value = 0;
  EXPECT_TRUE(numbers.read_int(value));
  EXPECT_FALSE(numbers.read_int(value));
  EXPECT_EQ(value, 1);
}

// An entry is held whole before it is judged, but not without end: beyond 16 MiB it is no
// number, however it goes on, for the reader of one number at a time and of many at once.
TEST_F(NumberStream, AnEntryBeyondSixteenMebibytesIsNoNumber) {
  constexpr std::size_t longest = 16 * 1024 * 1024;
  std::string tiny = "5 0.";  // a number of 2^24 + 2 characters, of zeros after the point
  tiny.append(longest, '0').append(" 6");
  number_stream one_at_a_time(open_text(tiny));
  float value = 0.0f;
  EXPECT_TRUE(one_at_a_time.read_real(value));
  EXPECT_FALSE(one_at_a_time.read_real(value));
  EXPECT_TRUE(one_at_a_time.stopped());
  EXPECT_EQ(one_at_a_time.stop_reason(), scan_status::not_a_number);
  EXPECT_EQ(one_at_a_time.position(), 2u);
  EXPECT_EQ(value, 5.0f);

  number_stream many(open_text(std::string(longest + 1, '7')));
  EXPECT_TRUE(many.whole_entries(chunk).empty());
  EXPECT_TRUE(many.stopped());
  EXPECT_EQ(many.position(), 0u);

  // Just within the bound, the entry is read as a number.
  std::string within = "0.";
  within.append(longest - 3, '0').append("1 6");
  EXPECT_EQ(bit_patterns(reals_of(within)), bit_patterns({0.0f, 6.0f}));
}

// A pipe delivers the text in pieces of any size, cutting tokens anywhere.
TEST_F(NumberStream, ReadsAPipeInPieces) {
  std::mt19937 random(3);
  const std::pair<std::string, std::vector<float>> generated = random_numbers(random, 100000, "\r\n");
  const std::string& text = generated.first;
  const std::vector<float>& expected = generated.second;
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::thread writer([&] {
    std::mt19937 sizes(5);
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t piece = std::min<std::size_t>(1 + sizes() % 9000, text.size() - at);
      if (::write(ends[1], text.data() + at, piece) != static_cast<ssize_t>(piece)) break;
      at += piece;
    }
    ::close(ends[1]);
  });
  number_stream numbers(ends[0]);
  const std::vector<float> values = read_reals(numbers);
  writer.join();
  ::close(ends[0]);
  EXPECT_FALSE(numbers.failed());
  EXPECT_EQ(bit_patterns(values), bit_patterns(expected));
}

// A file of which the reader fills rooms by position, each as far as it likes (none of it, a
// part, all of it), reads as the file read straight through: reading goes on after what came
// into each room. A pipe gives no room.
TEST_F(NumberStream, RoomsReadByPositionGoOnWhereTheirBytesEnd) {
  std::mt19937 random(8);
  const std::pair<std::string, std::vector<float>> generated = random_numbers(random, 30000, "\n");
  const std::string& text = generated.first;
  const std::vector<float>& expected = generated.second;
  number_stream numbers(open_text(text));
  std::vector<float> values;
  float value = 0.0f;
  for (;;) {
    for (int i = 0; i < 40 && numbers.read_real(value); ++i) values.push_back(value);
    const std::optional<number_stream::read_room> room = numbers.room_to_read(1 + random() % 100000);
    if (!room) break;
    const std::size_t asked = random() % 3 == 0 ? room->size : random() % (room->size + 1);
    const ssize_t got = ::pread(room->fd, room->at, asked, room->offset);
    ASSERT_GE(got, 0);
    numbers.room_read(*room, static_cast<std::size_t>(got));
  }
  while (numbers.read_real(value)) values.push_back(value);
  EXPECT_FALSE(numbers.failed());
  EXPECT_EQ(bit_patterns(values), bit_patterns(expected));

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  EXPECT_FALSE(number_stream(ends[0]).room_to_read(100).has_value());
  ::close(ends[0]);
  ::close(ends[1]);
}

extern "C" void ignore_signal(int) {}

// A signal that interrupts a blocked read is no read error: the read is tried again.
TEST_F(NumberStream, InterruptedReadIsRetried) {
  struct sigaction interrupting = {};
  interrupting.sa_handler = ignore_signal;  // no SA_RESTART: read() fails with EINTR
  struct sigaction previous = {};
  ASSERT_EQ(::sigaction(SIGUSR1, &interrupting, &previous), 0);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);

  bool read_ok = false;
  bool read_failed = true;
  float value = 0.0f;
  std::thread reader([&] {
    number_stream numbers(ends[0]);
    read_ok = numbers.read_real(value);
    read_failed = numbers.failed();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the reader is blocked by now
  pthread_kill(reader.native_handle(), SIGUSR1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(::write(ends[1], "12.5 ", 5), 5);
  ::close(ends[1]);
  reader.join();
  ::close(ends[0]);
  ::sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_TRUE(read_ok);
  EXPECT_EQ(value, 12.5f);
  EXPECT_FALSE(read_failed);
}

// A number that ends what a pipe has sent so far is read at once, without waiting for what
// follows it; before a read that would wait, the reader is told.
TEST_F(NumberStream, ANumberAtTheEndOfWhatCameIsReadWithoutWaiting) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  fds_.push_back(ends[0]);
  number_stream numbers(ends[0]);
  // The first time the reader would wait, the pipe gets two numbers; the next time, its end.
  int waits = 0;
  numbers.before_waiting([&] {
    if (waits++ == 0) {
      EXPECT_EQ(::write(ends[1], "0.5 2\n", 6), 6);
    } else {
      ::close(ends[1]);
    }
  });
  float first = 0.0f;
  float second = 0.0f;
  ASSERT_TRUE(numbers.read_real(first));
  ASSERT_TRUE(numbers.read_real(second));
  EXPECT_EQ(first, 0.5f);
  EXPECT_EQ(second, 2.0f);
  EXPECT_EQ(waits, 1) << "the line end after 2 was waited for";
  EXPECT_FALSE(numbers.read_real(first));
  EXPECT_EQ(waits, 2);
  EXPECT_FALSE(numbers.stopped());
}

TEST_F(NumberStream, ReadErrorIsNotEndOfFile) {
  const int fd = ::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  fds_.push_back(fd);
  number_stream numbers(fd);
  float value = 0.0f;
  EXPECT_FALSE(numbers.read_real(value));
  EXPECT_TRUE(numbers.failed());
  EXPECT_EQ(numbers.error(), EISDIR);

  number_stream first(fd);
  char c = 0;
  EXPECT_FALSE(first.read_first_char(c));
  EXPECT_TRUE(first.failed());
}

}  // namespace
}  // namespace synova::test
