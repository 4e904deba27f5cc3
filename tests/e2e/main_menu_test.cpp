// The built program at its main menu, on pipes and on a pseudo-terminal: the exact banner and
// menu bytes, refused keys, the keys that end it, one key per key press on a terminal, the
// terminal's settings back as found after every way out, and the locale's encoding.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include "support/e2e.hpp"
#include "support/temp_dir.hpp"
#include "support/test_locale.hpp"
#include "support/text_lines.hpp"

namespace synova::test {
namespace {

constexpr std::size_t interior_width = 60;
const std::string margin(9, ' ');
constexpr std::string_view menu = "\n\n(T)rain Neural Network\n(P)ropagate observations\n(Q)uit\n";
constexpr std::string_view refusal = "\nOnly T,P,Q are allowed.  Try again.";

std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

std::string framed(std::string_view left, std::string_view interior, std::string_view right) {
  return "\n" + margin + std::string(left) + std::string(interior) + std::string(right);
}

// A text line of the banner: its spaces before and after, which must fill the interior.
std::string text_row(std::size_t before, std::string_view text, std::size_t after) {
  EXPECT_EQ(before + text.size() + after, interior_width) << text;
  return framed("\u2502", std::string(before, ' ') + std::string(text) + std::string(after, ' '), "\u2502");
}


// A notice line (banner lines 9 to 12) is the program's own text: it must be framed, fill
// the interior with printable ASCII, hold some text and be centred.
void check_notice_line(const std::string& line, int number) {
  SCOPED_TRACE(::testing::Message() << "banner line " << number << ": " << printable(line));
  const std::string left = margin + "\u2502";
  const std::string right = "\u2502";
  ASSERT_GT(line.size(), left.size() + right.size());
  ASSERT_EQ(line.substr(0, left.size()), left);
  ASSERT_EQ(line.substr(line.size() - right.size()), right);
  const std::string interior = line.substr(left.size(), line.size() - left.size() - right.size());
  ASSERT_EQ(interior.size(), interior_width);
  for (const char c : interior) ASSERT_TRUE(c >= 0x20 && c < 0x7F);
  const std::size_t first = interior.find_first_not_of(' ');
  ASSERT_NE(first, std::string::npos);
  const std::size_t after = interior_width - 1 - interior.find_last_not_of(' ');
  EXPECT_LE(first > after ? first - after : after - first, 1u) << "not centred";
}

// The banner the program must print, from its table. Lines 9 to 12 are taken from output
// once their shape is checked.
std::string expected_banner(std::string_view output) {
  const std::vector<std::string> lines = split_lines(output);
  const std::string blank = text_row(interior_width, "", 0);
  std::string banner = framed("\u250C", repeated("\u2500", interior_width), "\u2510");
  banner += text_row(12, "Corvane 1.0 (SYNOVA)", 28);
  banner += blank;
  banner += text_row(6, "Free, elementary software for building and using", 6);
  banner += text_row(10, "backpropagation neural networks on the PC", 9);
  banner += blank;
  banner += text_row(17, "User's Guide is MANUAL.DOC", 17);
  banner += blank;
  for (int number = 9; number <= 12; ++number) {
    const std::string line = lines.size() > static_cast<std::size_t>(number) ? lines[static_cast<std::size_t>(number)] : "";
    check_notice_line(line, number);
    banner += "\n" + line;
  }
  for (int number = 13; number <= 16; ++number) banner += blank;
  banner += framed("\u2514", repeated("\u2500", interior_width), "\u2518");
  return banner;
}

// The program's output with the menu printed again after each of refused keys.
std::string expected_output(std::string_view output, int refused) {
  std::string expected = expected_banner(output) + std::string(menu);
  for (int i = 0; i < refused; ++i) expected += std::string(refusal) + std::string(menu);
  return expected;
}

std::string from_terminal(std::string_view shown) {
  std::string text;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] == '\r' && i + 1 < shown.size() && shown[i + 1] == '\n') continue;
    text += shown[i];
  }
  return text;
}

class MainMenuOnPipes : public ::testing::Test {
 protected:
  temp_dir dir_;
};

struct ending_case {
  const char* name;
  std::string_view input;
};

const ending_case ending_cases[] = {
    {"Q", "Q"},
    {"q", "q"},
    {"end of input at the menu", ""},
    {"Q with more typed behind it", "Qxyz\n"},  // nothing after Q is read
};

TEST_F(MainMenuOnPipes, QuitAndEndOfInputEndWithStatus255PrintingNothingMore) {
  for (const ending_case& row : ending_cases) {
    SCOPED_TRACE(row.name);
    const program_result result = run_on_pipes(row.input, dir_.path());
    EXPECT_EQ(result.output, expected_output(result.output, 0));
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.errors, "");
  }
}

struct refused_case {
  const char* name;
  std::string_view keys;
  int refusals;
};

const refused_case refused_cases[] = {
    {"a letter not offered", "x", 1},
    {"Enter", "\n", 1},
    {"CR LF", "\r\n", 2},
    {"Escape", "\x1b", 1},
    {"a digit", "7", 1},
    {"the space bar", " ", 1},
    {"an arrow's bytes: one byte is one key on a pipe", "\x1b[A", 3},
    {"a character of two bytes", "\xC3\xA9", 2},
    {"several letters", "xyz", 3},
};

TEST_F(MainMenuOnPipes, OtherKeysAreRefusedAndTheMenuComesAgainWithoutTheBanner) {
  for (const refused_case& row : refused_cases) {
    SCOPED_TRACE(row.name);
    const program_result result = run_on_pipes(std::string(row.keys) + "q", dir_.path());
    EXPECT_EQ(result.output, expected_output(result.output, row.refusals));
    EXPECT_EQ(result.exit_status, 255);
  }
}

TEST_F(MainMenuOnPipes, TrainAndPropagateKeysAreTakenInEitherCase) {
  // What a choice does is its own business; here it only counts that the key is not refused
  // and that the program still ends by 255 when the input runs out.
  for (const std::string_view key : {"T", "t", "P", "p"}) {
    SCOPED_TRACE(key);
    const program_result result = run_on_pipes(key, dir_.path());
    const std::string opening = expected_output(result.output, 0);
    EXPECT_EQ(result.output.substr(0, opening.size()), opening);
    EXPECT_EQ(result.output.find("Only T,P,Q"), std::string::npos);
    EXPECT_EQ(result.exit_status, 255);
  }
}

struct locale_case {
  const char* charmap;
  // The banner's glyphs as this charmap writes them: ┌ ─ ┐ │ └ ┘.
  std::string_view corner_top_left, line, corner_top_right, side, corner_bottom_left, corner_bottom_right;
};

const locale_case locale_cases[] = {
    {"IBM437", "\xDA", "\xC4", "\xBF", "\xB3", "\xC0", "\xD9"},  // the PC code page's own box bytes
    {"ISO-8859-1", "+", "-", "+", "|", "+", "+"},                // no box lines: transliterated
};

TEST_F(MainMenuOnPipes, TheBannerIsWrittenInTheLocalesEncoding) {
  for (const locale_case& row : locale_cases) {
    SCOPED_TRACE(row.charmap);
    const std::optional<env_overrides> locale = make_locale(dir_, "en_US", row.charmap);
    if (!locale) {
      GTEST_SKIP() << "localedef cannot make en_US." << row.charmap;
    }
    const program_result result = run_on_pipes("q", dir_.path(), *locale);
    std::string expected = expected_output(run_on_pipes("q", dir_.path()).output, 0);
    const std::pair<std::string_view, std::string_view> glyphs[] = {
        {"\u250C", row.corner_top_left}, {"\u2500", row.line},          {"\u2510", row.corner_top_right},
        {"\u2502", row.side},            {"\u2514", row.corner_bottom_left}, {"\u2518", row.corner_bottom_right}};
    for (const auto& [utf8, encoded] : glyphs) {
      for (std::size_t at = expected.find(utf8); at != std::string::npos; at = expected.find(utf8, at)) {
        expected.replace(at, utf8.size(), encoded);
        at += encoded.size();
      }
    }
    EXPECT_EQ(result.output, expected);
    EXPECT_EQ(result.exit_status, 255);
  }
}

class MainMenuOnATerminal : public ::testing::Test {
 protected:
  // Waits for the first menu and checks all printed so far against the banner.
  void expect_opening(pty_session& session) {
    ASSERT_TRUE(session.expect("(Q)uit\r\n"));
    const std::string shown = from_terminal(session.transcript());
    EXPECT_EQ(session.transcript(), on_terminal(expected_output(shown, 0)));
  }

  // At the menu the program waits for a key: unechoed, without Enter.
  void expect_key_mode(const pty_session& session) {
    const termios now = session.settings_now();
    EXPECT_EQ(now.c_lflag & (ICANON | ECHO), 0u) << "the terminal is not in key mode at the menu";
  }

  temp_dir dir_;
};

TEST_F(MainMenuOnATerminal, QuitEndsWith255AndTheTerminalAsFound) {
  pty_session session(dir_.path());
  expect_opening(session);
  expect_key_mode(session);
  session.send("q");
  const program_result result = session.wait_exit();
  EXPECT_EQ(result.exit_status, 255);
  EXPECT_EQ(result.output, on_terminal(expected_output(from_terminal(result.output), 0)));
  EXPECT_TRUE(same_terminal_settings(session.settings_before(), session.settings_now()));
}

struct key_press_case {
  const char* name;
  std::string_view bytes;
};

const key_press_case key_press_cases[] = {
    {"arrow up", "\x1b[A"},
    {"F1 as SS3", "\x1bOP"},
    {"F5", "\x1b[15~"},
    {"Ctrl+arrow right", "\x1b[1;5C"},
    {"a character of two bytes", "\xC3\xA9"},
    {"Escape alone", "\x1b"},
    {"Enter, which the terminal sends as CR", "\r"},
};

TEST_F(MainMenuOnATerminal, EachKeyPressIsRefusedOnce) {
  for (const key_press_case& row : key_press_cases) {
    SCOPED_TRACE(row.name);
    pty_session session(dir_.path());
    expect_opening(session);
    session.send(row.bytes);
    ASSERT_TRUE(session.expect(on_terminal(std::string(refusal) + std::string(menu))));
    session.send("Q");
    const program_result result = session.wait_exit();
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.output, on_terminal(expected_output(from_terminal(result.output), 1)));
  }
}

struct signal_case {
  const char* name;
  int number;
};

const signal_case signal_cases[] = {
    {"SIGTERM", SIGTERM},
    {"SIGINT", SIGINT},
    {"SIGHUP", SIGHUP},
};

TEST_F(MainMenuOnATerminal, ASignalAtTheKeyPromptEndsTheProgramWithTheTerminalAsFound) {
  for (const signal_case& row : signal_cases) {
    SCOPED_TRACE(row.name);
    pty_session session(dir_.path());
    expect_opening(session);
    expect_key_mode(session);
    session.send_signal(row.number);
    const program_result result = session.wait_exit();
    EXPECT_EQ(result.signal, row.number);
    EXPECT_TRUE(same_terminal_settings(session.settings_before(), session.settings_now()));
  }
}

TEST_F(MainMenuOnATerminal, CtrlCInterruptsAndTheTerminalIsAsFound) {
  pty_session session(dir_.path());
  expect_opening(session);
  session.send("\x03");
  const program_result result = session.wait_exit();
  EXPECT_EQ(result.signal, SIGINT);
  EXPECT_TRUE(same_terminal_settings(session.settings_before(), session.settings_now()));
}

}  // namespace
}  // namespace synova::test
