// The texts of the end-to-end tests: output as a terminal shows it, bytes spelt out for
// failure messages, and terminal settings compared.
#include "support/e2e.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>

namespace synova::test {

namespace {

// Names the listed local flags that are set, then gives all four flag words in octal, so that a
// difference in a flag without a name here can still be seen.
std::string describe(const termios& settings) {
  struct flag_name {
    tcflag_t flag;
    const char* name;
  };
  static const flag_name local_flags[] = {{ICANON, "ICANON"}, {ECHO, "ECHO"},     {ECHOE, "ECHOE"},
                                          {ECHOK, "ECHOK"},   {ECHONL, "ECHONL"}, {ISIG, "ISIG"},
                                          {IEXTEN, "IEXTEN"}};
  std::string text = "lflag";
  for (const flag_name& f : local_flags) {
    if ((settings.c_lflag & f.flag) != 0) text += std::string(" ") + f.name;
  }
  char numbers[128];
  std::snprintf(numbers, sizeof numbers, " (0%o) iflag 0%o oflag 0%o cflag 0%o VMIN=%d VTIME=%d",
                static_cast<unsigned>(settings.c_lflag), static_cast<unsigned>(settings.c_iflag),
                static_cast<unsigned>(settings.c_oflag), static_cast<unsigned>(settings.c_cflag),
                settings.c_cc[VMIN], settings.c_cc[VTIME]);
  return text + numbers;
}

}  // namespace

std::string on_terminal(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    // Each LF gets its own CR whatever stands before it, as a terminal's output processing does:
    // "a\r\n" becomes "a\r\r\n".
    if (c == '\n') shown += '\r';
    shown += c;
  }
  return shown;
}

std::string printable(std::string_view bytes) {
  std::string text = "\"";
  for (const char c : bytes) {
    // A plain char may be signed: byte 0xE9 would then reach the format below as a negative int
    // and print as ffffffe9, too long for the buffer, instead of e9.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      text += "\\n";
    } else if (c == '\r') {
      text += "\\r";
    } else if (c == '\t') {
      // The quote and the backslash get a backslash of their own, so a printed backslash followed
      // by n reads differently from a line feed.
      text += "\\t";
    } else if (c == '\\' || c == '"') {
      text += '\\';
      text += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      text += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      text += escaped;
    }
  }
  return text + "\"";
}

::testing::AssertionResult same_terminal_settings(const termios& expected, const termios& actual) {
  // Compared member by member, since a comparison of the raw structures would also take in padding
  // and the members left out here. All control characters count, not only the two that describe
  // prints.
  const bool same = expected.c_iflag == actual.c_iflag && expected.c_oflag == actual.c_oflag &&
                    expected.c_cflag == actual.c_cflag && expected.c_lflag == actual.c_lflag &&
                    std::equal(std::begin(expected.c_cc), std::end(expected.c_cc), std::begin(actual.c_cc));
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "terminal settings differ\nexpected: " << describe(expected)
                                       << "\nactual:   " << describe(actual);
}

}  // namespace synova::test
