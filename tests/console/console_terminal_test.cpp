// The real console over a pseudo-terminal of the test's own: one key a key press, Escape's
// pause, keys unechoed and lines echoed, key mode kept through training, and every prompt shown
// only once the terminal is in the mode its answer is read in.
#include "console/console.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "console/encoding.hpp"
#include "console/key_decode.hpp"
#include "console/number_input.hpp"
#include "console/output_file.hpp"
#include "console/stream_console.hpp"
#include "console/terminal.hpp"

namespace synova::test {
namespace {

// What a pseudo-terminal's master side has to read: the terminal's echo, once it has come.
std::string echo_waiting(int master) {
  std::string bytes;
  pollfd watched{master, POLLIN, 0};
  char chunk[256];
  while (poll(&watched, 1, 100) > 0) {
    const ssize_t count = read(master, chunk, sizeof chunk);
    if (count <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(count));
  }
  return bytes;
}

// The console on a terminal: the test types on the master side.
class TerminalConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    term_.emplace(slave_);
    console_.emplace(slave_, out_.stream(), utf8_, &*term_);
  }
  void TearDown() override {
    console_.reset();
    term_.reset();
    close(slave_);
    close(master_);
  }

  void type(std::string_view bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  termios now() const {
    termios settings{};
    EXPECT_EQ(tcgetattr(slave_, &settings), 0);
    return settings;
  }
  bool in_key_mode() const { return (now().c_lflag & (ICANON | ECHO)) == 0; }
  bool in_line_mode() const { return (now().c_lflag & (ICANON | ECHO)) == (ICANON | ECHO); }
  // Waits (up to two seconds) until the console has put the terminal in line or key mode.
  bool wait_for_mode(bool lines) const {
    for (int attempt = 0; attempt < 400; ++attempt) {
      if (lines ? in_line_mode() : in_key_mode()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "the terminal never went into " << (lines ? "line" : "key") << " mode";
    return false;
  }
  // What the terminal has echoed so far.
  std::string echoed() const { return echo_waiting(master_); }

  int master_ = -1;
  int slave_ = -1;
  output_file out_;
  output_encoding utf8_{"UTF-8"};
  std::optional<terminal> term_;
  std::optional<stream_console> console_;
};

struct terminal_key_case {
  const char* name;
  std::string_view typed;
  int key;
  bool next_at_once;  // the next key is typed with it, in the same write
};

const terminal_key_case terminal_key_cases[] = {
    {"a letter", "t", 't', true},
    {"an arrow", "\x1b[A", key_escape_sequence, true},
    {"a function key", "\x1b[15~", key_escape_sequence, true},
    {"a character of two bytes", "\xC3\xA9", key_sequence + 0xE9, true},
    // Escape with q right behind it is Alt+q; alone it is the Escape key once its pause passed.
    {"Escape alone", "\x1b", 0x1B, false},
};

TEST_F(TerminalConsoleTest, EachKeyPressIsOneKey) {
  term_->use_keys();
  for (const terminal_key_case& row : terminal_key_cases) {
    SCOPED_TRACE(row.name);
    type(row.next_at_once ? std::string(row.typed) + "q" : std::string(row.typed));
    EXPECT_EQ(console_->read_key(), row.key);
    if (!row.next_at_once) type("q");
    EXPECT_EQ(console_->read_key(), 'q');
  }
}

TEST_F(TerminalConsoleTest, EscapeAloneWaitsOnlyItsPause) {
  term_->use_keys();
  type("\x1b");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(console_->read_key(), 0x1B);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(40));
  EXPECT_LT(waited, std::chrono::milliseconds(1000));
}

TEST_F(TerminalConsoleTest, KeysAreReadUnechoedAndLinesEchoed) {
  // The user types only once the console is waiting in its mode, as at a real prompt.
  std::thread typist([this] {
    if (!wait_for_mode(false)) return;
    type("k");
    if (!wait_for_mode(true)) return;
    type("name.dat\n");
  });
  EXPECT_EQ(console_->read_key(), 'k');
  EXPECT_EQ(echoed(), "");
  EXPECT_EQ(console_->read_line(), "name.dat");
  EXPECT_EQ(echoed(), "name.dat\r\n");
  typist.join();
}

TEST_F(TerminalConsoleTest, TrainingKeepsKeyModeAroundLines) {
  console_->training_mode(true);
  EXPECT_TRUE(in_key_mode());
  EXPECT_FALSE(console_->key_waiting());
  type("b");
  // The terminal hands the byte over a moment after it is typed.
  bool seen = false;
  for (int attempt = 0; attempt < 200 && !seen; ++attempt) {
    seen = console_->key_waiting();
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(seen);
  EXPECT_EQ(console_->read_key(), 'b');
  type("0.25\n");
  EXPECT_EQ(console_->read_line(), "0.25");
  EXPECT_TRUE(in_key_mode());
  console_->training_mode(false);
  EXPECT_TRUE(in_line_mode());
}

// A user answers the moment a prompt shows. The prompt must reach the screen only once the
// terminal is in the mode its answer is read in, or the answer is neither echoed nor, for a
// key, seen without Enter. The screen here notes the terminal's mode at every write to it
// and types the answer at once.
class PromptTimingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    cookie_io_functions_t screen_io{};
    screen_io.write = [](void* self, const char* data, std::size_t size) -> ssize_t {
      static_cast<PromptTimingTest*>(self)->shown(std::string_view(data, size));
      return static_cast<ssize_t>(size);
    };
    screen_ = fopencookie(this, "w", screen_io);
    ASSERT_NE(screen_, nullptr);
    term_.emplace(slave_);
    console_.emplace(slave_, screen_, utf8_, &*term_);
    set_console(&*console_);
  }
  void TearDown() override {
    set_console(nullptr);
    console_.reset();
    std::fclose(screen_);
    term_.reset();
    close(slave_);
    close(master_);
  }

  void shown(std::string_view text) {
    termios settings{};
    tcgetattr(slave_, &settings);
    const tcflag_t flags = settings.c_lflag & (ICANON | ECHO);
    mode_at_prompt_ = flags == (ICANON | ECHO) ? "lines" : flags == 0 ? "keys" : "mixed";
    if (text.find(prompt_) != std::string_view::npos && !answer_.empty()) {
      ASSERT_EQ(write(master_, answer_.data(), answer_.size()), static_cast<ssize_t>(answer_.size()));
      answer_.clear();
    }
  }

  // What the terminal has echoed so far.
  std::string echoed() const { return echo_waiting(master_); }

  int master_ = -1;
  int slave_ = -1;
  std::FILE* screen_ = nullptr;
  output_encoding utf8_{"UTF-8"};
  std::optional<terminal> term_;
  std::optional<stream_console> console_;
  std::string prompt_;
  std::string answer_;
  std::string mode_at_prompt_;
};

struct prompt_case {
  const char* reader;
  std::string answer;
  const char* mode;
  const char* echo;
  std::function<std::string()> read;
  const char* taken;  // what read gives
};

TEST_F(PromptTimingTest, APromptShowsOnlyWhenItsAnswerIsReadTheRightWay) {
  const prompt_case cases[] = {
      {"readreal", "0.5\n", "lines", "0.5\r\n",
       [] {
         float x = 1.0f;
         readreal(&x);
         return std::to_string(x);
       },
       "0.500000"},
      {"readint", "7\n", "lines", "7\r\n",
       [] {
         int x = 0;
         readint(&x);
         return std::to_string(x);
       },
       "7"},
      {"read_name_line", "xor.wts\n", "lines", "xor.wts\r\n", [] { return read_name_line(); }, "xor.wts"},
      // Enter behind the key: a key held for it still arrives, so a fault fails and never hangs.
      {"read_key", "y\n", "keys", "", [] { return std::string(1, static_cast<char>(console().read_key())); },
       "y"},
  };
  for (const prompt_case& c : cases) {
    SCOPED_TRACE(c.reader);
    // Each prompt follows a read of the other kind, as in the program's dialogues.
    if (std::string(c.mode) == "lines") {
      term_->use_keys();
    } else {
      term_->use_lines();
    }
    prompt_ = std::string("\nPrompt ") + c.reader + " \u00BB";
    answer_ = c.answer;
    console().write(prompt_);
    EXPECT_EQ(c.read(), c.taken);
    EXPECT_EQ(mode_at_prompt_, c.mode);
    EXPECT_EQ(echoed(), c.echo);
  }
}

}  // namespace
}  // namespace synova::test
