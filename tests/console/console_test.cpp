// The real console over a pipe: lines, one byte a key, the waiting-key test, bytes read ahead,
// the end of input, flushing before every read and the output's encoding; print and
// read_name_line.
#include "console/console.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/encoding.hpp"
#include "console/output_file.hpp"
#include "console/stream_console.hpp"
#include "support/scripted_console.hpp"

namespace synova::test {
namespace {

// Both ends of a pipe, made before anything that reads it.
struct pipe_pair {
  pipe_pair() {
    int ends[2];
    if (pipe(ends) != 0) ADD_FAILURE() << "pipe";
    read_end = ends[0];
    write_end = ends[1];
  }
  ~pipe_pair() {
    close(read_end);
    // end_input() closes the write end early and leaves -1 here, so the descriptor is not closed
    // twice.
    if (write_end >= 0) close(write_end);
  }
  int read_end = -1;
  int write_end = -1;
};

// Holds one console between a pipe and a temporary output file. The members are built in
// declaration order, so the pipe, the output and the encoding exist before console_ takes them,
// and they outlive it.
class PipeConsoleTest : public ::testing::Test {
 protected:
  void type(std::string_view bytes) {
    ASSERT_EQ(write(input_.write_end, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void end_input() {
    close(input_.write_end);
    input_.write_end = -1;
  }

  pipe_pair input_;
  output_file out_;
  output_encoding utf8_{"UTF-8"};
  stream_console console_{input_.read_end, out_.stream(), utf8_, nullptr};
};

struct lines_case {
  const char* name;
  std::string input;
  std::vector<std::string> lines;  // then end of input
};

const lines_case lines_cases[] = {
    {"LF", "abc\n", {"abc"}},
    {"CR LF", "abc\r\n", {"abc"}},
    {"last line without a line end", "abc", {"abc"}},
    {"no input at all", "", {}},
    {"an empty line", "\n", {""}},
    {"an empty CR LF line", "\r\n", {""}},
    {"lines in a row", "a\n\nb\r\nc", {"a", "", "b", "c"}},
    {"blanks are kept", "  x  \n", {"  x  "}},
    {"a line far longer than one read", std::string(100000, 'x') + "\ny\n", {std::string(100000, 'x'), "y"}},
};

TEST_F(PipeConsoleTest, LinesAreReadWholeWithoutTheirLineEnd) {
  // One console per row, on a fresh pipe: a console remembers the end of its input.
  for (const lines_case& row : lines_cases) {
    SCOPED_TRACE(row.name);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    stream_console lines(ends[0], out_.stream(), utf8_, nullptr);
    // The writer needs its own thread: the row of 100000 x's exceeds the 65536 bytes a Linux pipe
    // holds by default, so its write blocks until read_line() drains the pipe.
    std::thread writer([&] {
      (void)!write(ends[1], row.input.data(), row.input.size());
      // Closing the only write end is what gives the reader its end of input; without it the reads
      // past the last line would wait for ever.
      close(ends[1]);
    });
    for (const std::string& expected : row.lines) {
      const std::optional<std::string> line = lines.read_line();
      ASSERT_TRUE(line.has_value());
      EXPECT_EQ(*line, expected);
    }
    EXPECT_EQ(lines.read_line(), std::nullopt);
    EXPECT_EQ(lines.read_line(), std::nullopt);  // and stays at the end
    writer.join();
    close(ends[0]);
  }
}

TEST_F(PipeConsoleTest, OnAPipeOneByteIsOneKey) {
  // Six bytes give six keys: the arrow sequence arrives as three and é as two, because a pipe's
  // input is not decoded as a terminal's would be.
  type("\x1b[A\xC3\xA9q");
  end_input();
  for (const int expected : {0x1B, int{'['}, int{'A'}, 0xC3, 0xA9, int{'q'}}) EXPECT_EQ(console_.read_key(), expected);
  EXPECT_FALSE(console_.key_waiting());
}

TEST_F(PipeConsoleTest, KeyWaitingSeesInputWithoutTakingIt) {
  EXPECT_FALSE(console_.key_waiting());  // nothing typed yet, input still open
  type("k");
  EXPECT_TRUE(console_.key_waiting());
  EXPECT_TRUE(console_.key_waiting());
  EXPECT_EQ(console_.read_key(), 'k');
  EXPECT_FALSE(console_.key_waiting());
  end_input();
  EXPECT_FALSE(console_.key_waiting());  // end of input is no key
}

TEST_F(PipeConsoleTest, BytesReadAheadServeTheNextLine) {
  type("x12\nrest");
  EXPECT_TRUE(console_.key_waiting());
  // Taking x must leave the rest in order, wherever it is held by now: 12 completes this line and
  // rest begins the next.
  EXPECT_EQ(console_.read_key(), 'x');
  EXPECT_EQ(console_.read_line(), "12");
  // The last text has no line end, so read_line() can return it only once the input is closed.
  end_input();
  EXPECT_EQ(console_.read_line(), "rest");
  EXPECT_EQ(console_.read_line(), std::nullopt);
}

TEST_F(PipeConsoleTest, EndOfInputAtAKeyEndsTheProgram) {
  end_input();
  // The statement runs in a child process, so the exit does not end the test program; the empty
  // pattern accepts whatever is on standard error.
  EXPECT_EXIT(console_.read_key(), ::testing::ExitedWithCode(255), "");
}

TEST_F(PipeConsoleTest, OutputIsFlushedBeforeEveryRead) {
  type("k");
  console_.write("menu ");
  // The five characters still sit in the stream's 64 KiB buffer, which flushed() bypasses by
  // reading the descriptor.
  EXPECT_EQ(out_.flushed(), "");
  console_.read_key();
  EXPECT_EQ(out_.flushed(), "menu ");
  console_.write("prompt");
  type("line\n");
  console_.read_line();
  EXPECT_EQ(out_.flushed(), "menu prompt");
}

TEST_F(PipeConsoleTest, OutputIsWrittenInTheChosenEncoding) {
  // » is two bytes in UTF-8, C2 BB, but the single byte AF in this code page.
  output_encoding cp437("IBM437");
  stream_console pc(input_.read_end, out_.stream(), cp437, nullptr);
  pc.write("\nLearning rate \u00BB");
  pc.flush();
  EXPECT_EQ(out_.flushed(), "\nLearning rate \xAF");
}

TEST(Print, FormatsTextOfAnyLength) {
  // print() is given no console, so the scripted one must exist before the call for its output to
  // be captured.
  scripted_console screen;
  const std::string long_text(5000, 'w');
  print("%s|%d|%.2f|%ld", long_text.c_str(), 42, 0.5, 123456789L);
  EXPECT_EQ(screen.output(), long_text + "|42|0.50|123456789");
  print("%s", "");
  // The 18 characters are three bars plus 42, 0.50 and 123456789: 3 + 2 + 4 + 9. The empty text
  // adds none.
  EXPECT_EQ(screen.output().size(), long_text.size() + 18);
}

TEST(ReadNameLine, GivesTheLineAndEndsTheProgramAtEndOfInput) {
  scripted_console keyboard("results.out\n");
  // This takes the only line, so the next call meets the end of input.
  EXPECT_EQ(read_name_line(), "results.out");
  EXPECT_EXIT(read_name_line(), ::testing::ExitedWithCode(255), "");
}

}  // namespace
}  // namespace synova::test
