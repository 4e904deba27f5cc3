// Whole-line number input at the keyboard: what a sequence of typed lines leaves in the variable
// and what is printed, through a scripted console.
#include "console/number_input.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "support/scripted_console.hpp"

namespace synova::test {
namespace {

const std::string retry(retry_message);

struct int_case {
  std::string typed;   // the console's whole input
  int expected;        // the variable afterwards; it holds 5 before the call
  std::string printed;
};

static const int_case int_cases[] = {
    {"42\n", 42, ""},
    {"  42\n", 42, ""},                                   // blanks before the number
    {"42 apples\n", 42, ""},                              // the rest of the line is ignored
    {"-12\n", -12, ""},
    {"3.9\n", 3, ""},                                     // digits only
    {"0x1A\n", 0, ""},
    {"42", 42, ""},                                       // a last line without its line end
    {"\n", 5, ""},                                        // Enter alone keeps the value
    {"   \n", 5, ""},                                     // so do blanks
    {"", 5, ""},                                          // end of input keeps it
    {"-\n9\n", 5, ""},                                    // a lone sign keeps it silently
    {"abc\n7\n", 7, retry},                               // text: retry, then the next line
    {"abc\n\n", 5, retry},                                // retry, then an empty line keeps
    {"abc\nx\n-3\n", -3, retry + retry},                  // one retry message per refused line
    {"32768\n7\n", 7, retry},                             // beyond 16 bits is refused like text
    {"-32769\n-32768\n", -32768, retry},
    {"abc", 5, retry},                                    // retry, then end of input
    {std::string(5000, '0') + "42\n", 42, ""},            // a line of any length
};

TEST(ReadInt, TypedLines) {
  for (const int_case& c : int_cases) {
    SCOPED_TRACE("typed: \"" + c.typed.substr(0, 40) + "\"");
    scripted_console console(c.typed);
    int x = 5;
    readint(&x);
    EXPECT_EQ(x, c.expected);
    EXPECT_EQ(console.output(), c.printed);
  }
}

// A lone sign ends the call: the next line is left for the next prompt.
TEST(ReadInt, LoneSignLeavesTheNextLineUnread) {
  scripted_console console("-\n9\n");
  int x = 5;
  readint(&x);
  EXPECT_EQ(x, 5);
  readint(&x);
  EXPECT_EQ(x, 9);
}

struct real_case {
  std::string typed;            // the console's whole input
  std::uint32_t expected_bits;  // the variable afterwards; it holds 0.5 (0x3f000000) before the call
  std::string printed;
};

static const real_case real_cases[] = {
    {"0.25\n", 0x3e800000, ""},
    {".25\n", 0x3e800000, ""},
    {"2.5e-1\n", 0x3e800000, ""},
    {"+0.25\n", 0x3e800000, ""},
    {"1,5\n", 0x3f800000, ""},                            // the comma ends the number
    {"-0.75\n", 0xbf400000, ""},                          // negative stays negative
    {"0.1 and more\n", 0x3dcccccd, ""},
    {"1e-50\n", 0x00000000, ""},                          // underflow gives zero, no retry
    {"\n", 0x3f000000, ""},                               // Enter alone keeps the value
    {" \t \n", 0x3f000000, ""},
    {"", 0x3f000000, ""},                                 // end of input keeps it
    {"-\n0.75\n", 0x3f400000, retry},                     // a lone sign gets the retry message
    {"+\n\n", 0x3f000000, retry},
    {"abc\n2\n", 0x40000000, retry},
    {"3.5e39\n2\n", 0x40000000, retry},                   // beyond the float range
    {"inf\nnan\n.\n4\n", 0x40800000, retry + retry + retry},  // none of these is a number
    {"abc", 0x3f000000, retry},                           // retry, then end of input
};

TEST(ReadReal, TypedLines) {
  for (const real_case& c : real_cases) {
    SCOPED_TRACE("typed: \"" + c.typed + "\"");
    scripted_console console(c.typed);
    float x = 0.5f;
    readreal(&x);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(x), c.expected_bits);
    EXPECT_EQ(console.output(), c.printed);
  }
}

}  // namespace
}  // namespace synova::test
