// The decimal scanner: syntax, correct rounding to float (checked as bit patterns), the 16-bit
// integer range, and the floating-point flags it must leave as it found them.
#include "files/number_scan.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace synova::test {
namespace {

std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

const char* name(scan_status status) {
  switch (status) {
    case scan_status::number: return "number";
    case scan_status::end: return "end";
    case scan_status::not_a_number: return "not_a_number";
    case scan_status::sign_only: return "sign_only";
    case scan_status::out_of_range: return "out_of_range";
  }
  return "?";
}

struct real_case {
  std::string text;
  scan_status status;
  std::uint32_t value_bits;  // checked only for numbers
  std::size_t consumed;
};

const std::string long_fraction = "0." + std::string(999, '3');              // 1000 digits after "0."
const std::string long_integer = std::string(1000, '3') + "e-999";          // 1000-digit mantissa, scaled back
const std::string big_integer_scaled = "1" + std::string(59, '0') + "e-20";  // 60 digits before the exponent

static const real_case real_cases[] = {
    {"42", scan_status::number, 0x42280000, 2},
    {"  42", scan_status::number, 0x42280000, 4},                 // leading blanks are taken
    {"42 apples", scan_status::number, 0x42280000, 2},            // the rest of the text stays
    {"\t\r\n\v\f 42", scan_status::number, 0x42280000, 8},        // every white-space character
    {"0.25", scan_status::number, 0x3e800000, 4},
    {".25", scan_status::number, 0x3e800000, 3},                  // no digit before the point
    {"2.5e-1", scan_status::number, 0x3e800000, 6},
    {"+0.25", scan_status::number, 0x3e800000, 5},
    {"1.e5", scan_status::number, 0x47c35000, 4},                 // no digit after the point
    {"1,5", scan_status::number, 0x3f800000, 1},                  // the comma ends the number
    {"1e", scan_status::number, 0x3f800000, 1},                   // an exponent needs a digit
    {"1e+", scan_status::number, 0x3f800000, 1},
    {"12e-", scan_status::number, 0x41400000, 2},
    {"1.5.3", scan_status::number, 0x3fc00000, 3},                // a second point is other text
    {"1E-x", scan_status::number, 0x3f800000, 1},
    {"1e5x", scan_status::number, 0x47c35000, 3},
    {"3.9", scan_status::number, 0x4079999a, 3},
    {"0x1A", scan_status::number, 0x00000000, 1},                 // no hexadecimal: 0 then text
    {"-0", scan_status::number, 0x80000000, 2},                   // the sign of zero is kept
    {"-.5e-30", scan_status::number, 0x8d224260, 7},              // sign and point, a small value
    {"0e99999999999999999999", scan_status::number, 0x00000000, 22},  // zero with a huge exponent
    {"0.1", scan_status::number, 0x3dcccccd, 3},
    {"16777217", scan_status::number, 0x4b800000, 8},             // halfway: to even, down
    {"16777218", scan_status::number, 0x4b800001, 8},             // exact
    {"16777219", scan_status::number, 0x4b800002, 8},             // halfway: to even, up
    {"8388608.5", scan_status::number, 0x4b000000, 9},            // halfway below 1: to even, down
    {"8388609.5", scan_status::number, 0x4b000002, 9},            // halfway below 1: to even, up
    {"9500000.5", scan_status::number, 0x4b10f560, 9},            // halfway: to even, down
    {"9500000.500000000001", scan_status::number, 0x4b10f561, 20},  // 19 digits, a hair above halfway
    {"16777217.0000000000000000000000", scan_status::number, 0x4b800000, 31},  // long, still halfway
    {"16777217.000000000000000000001", scan_status::number, 0x4b800001, 30},   // just above halfway
    {"12345678901234567890123", scan_status::number, 0x642750ae, 23},          // more than 19 digits
    {"18446744073709551615", scan_status::number, 0x5f800000, 20},            // 2^64 - 1
    {"9999999999999999999", scan_status::number, 0x5f0ac723, 19},          // 19 digits: the most kept exactly
    {"99999999999999999999", scan_status::number, 0x60ad78ec, 20},         // 20 digits overflow 64 bits
    {"1.0000000000000000001e-19", scan_status::number, 0x1fec1e4a, 25},
    {long_fraction, scan_status::number, 0x3eaaaaab, 1001},
    {long_integer, scan_status::number, 0x40555555, 1005},
    {"3.4028235e38", scan_status::number, 0x7f7fffff, 12},        // the largest float
    {"3.4028236e38", scan_status::out_of_range, 0, 12},           // rounds beyond it
    {"-3.4028236e38", scan_status::out_of_range, 0, 13},
    {"1e39", scan_status::out_of_range, 0, 4},
    {big_integer_scaled, scan_status::out_of_range, 0, 64},       // 1e59 scaled to 1e39 by its exponent
    {"1e99999999999999999999", scan_status::out_of_range, 0, 22},
    {"1.17549435e-38", scan_status::number, 0x00800000, 14},      // the smallest normal float
    {"1e-45", scan_status::number, 0x00000001, 5},                // the smallest denormal
    {"8e-46", scan_status::number, 0x00000001, 5},                // above half of it: rounds up
    {"7e-46", scan_status::number, 0x00000000, 5},                // below half of it: zero
    {"1e-50", scan_status::number, 0x00000000, 5},                // underflow is zero, no error
    {"-1e-50", scan_status::number, 0x80000000, 6},               // with its sign
    {"1e-99999999999999999999", scan_status::number, 0x00000000, 23},
    {"-", scan_status::sign_only, 0, 0},
    {"+", scan_status::sign_only, 0, 0},
    {"  -x", scan_status::sign_only, 0, 2},
    {"-.", scan_status::sign_only, 0, 0},                         // a sign, then a point without digit
    {"-inf", scan_status::sign_only, 0, 0},
    {"", scan_status::end, 0, 0},
    {"  ", scan_status::end, 0, 2},
    {"abc", scan_status::not_a_number, 0, 0},
    {"  abc", scan_status::not_a_number, 0, 2},
    {"inf", scan_status::not_a_number, 0, 0},                     // no inf
    {"nan", scan_status::not_a_number, 0, 0},                     // no nan
    {".", scan_status::not_a_number, 0, 0},
    {".e5", scan_status::not_a_number, 0, 0},
    {"e5", scan_status::not_a_number, 0, 0},
};

// Each case as it stands and followed by other text, which ends the text with a byte that can
// be no part of a number (the scanner then never checks for the text's end after that).
TEST(ScanReal, Cases) {
  for (const real_case& c : real_cases) {
    for (const char* behind : {"", " x", ";"}) {
      if (c.status == scan_status::end && *behind != '\0') continue;  // the other text is no end
      const std::string text = c.text + behind;
      SCOPED_TRACE("text: \"" + text.substr(0, 40) + "\"");
      const scanned<float> got = scan_real(text);
      EXPECT_STREQ(name(got.status), name(c.status));
      EXPECT_EQ(got.consumed, c.consumed);
      if (c.status == scan_status::number) {
        EXPECT_EQ(bits(got.value), c.value_bits) << std::hexfloat << got.value;
      }
    }
  }
}

// The text ends where the view ends, even where the bytes behind it would continue the number.
TEST(ScanReal, StopsAtTheEndOfTheView) {
  const std::string text = "12.5e3";
  const scanned<float> got = scan_real(std::string_view(text).substr(0, 5));
  EXPECT_EQ(got.status, scan_status::number);
  EXPECT_EQ(got.consumed, 4u);
  EXPECT_EQ(bits(got.value), bits(12.5f));
}

// Random tokens of up to 25 digits and exponents from -25 to 13 (so within the float range),
// mostly rounded in integer arithmetic, against the library's correctly rounded conversion.
// Half of them have more text behind them, which must end the token wherever it falls among
// the bytes the scanner looks at together.
TEST(ScanReal, AgreesWithTheLibraryOnRandomTokens) {
  static const std::string behind[] = {" 0.25 1 2 3 4 5 6 7 8", "\n", ",x", "\xFF\xFA" "9999999", "\x7F", "/", ":", "?9"};
  std::mt19937_64 random(20240611);
  for (int n = 0; n < 300000; ++n) {
    std::string text;
    if (random() % 2 != 0) text += '-';
    const int digits = 1 + static_cast<int>(random() % 25);
    const int point = static_cast<int>(random() % static_cast<unsigned>(digits + 1));
    for (int i = 0; i < digits; ++i) {
      if (i == point) text += '.';
      text += static_cast<char>('0' + random() % 10);
    }
    if (random() % 2 != 0) {
      text += 'e';
      text += std::to_string(static_cast<int>(random() % 39) - 25);
    }
    float expected = 0.0f;
    const auto library = std::from_chars(text.data(), text.data() + text.size(), expected);
    ASSERT_EQ(library.ec, std::errc{}) << text;
    const std::size_t length = text.size();
    if (random() % 2 != 0) text += behind[random() % std::size(behind)];
    const scanned<float> got = scan_real(text);
    ASSERT_EQ(got.status, scan_status::number) << text;
    ASSERT_EQ(got.consumed, length) << text;
    ASSERT_EQ(bits(got.value), bits(expected)) << text << ": got " << std::hexfloat << got.value << ", expected "
                                               << expected;
  }
}

// Every float printed with nine significant digits reads back as itself.
TEST(ScanReal, ReadsBackPrintedFloats) {
  std::mt19937 random(7);
  for (int n = 0; n < 200000; ++n) {
    const auto pattern = static_cast<std::uint32_t>(random());
    const float value = std::bit_cast<float>(pattern);
    if (!std::isfinite(value)) continue;
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    const scanned<float> got = scan_real(text);
    ASSERT_EQ(got.status, scan_status::number) << text;
    ASSERT_EQ(bits(got.value), pattern) << text;
  }
}

// Conversions that overflow, underflow or are inexact leave no flag of their own, and the flags
// already raised stay raised.
TEST(ScanReal, LeavesTheFloatingPointFlagsAsTheyWere) {
  static const char* const texts[] = {
      "0.1",                                // inexact
      "3.4028236e38",                       // beyond the float range
      "1e99999999999999999999",
      "1e-50",                              // below the smallest denormal
      "1e-45",                              // denormal
      "16777217.000000000000000000001",     // more than 19 digits
      "1.234567890123456789012345e-40",
      "0.0000000000000000000000001e24",     // 0.1 again, past 19 digits: the library's way
      "-0",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    std::feclearexcept(FE_ALL_EXCEPT);
    scan_real(text);
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
    std::feraiseexcept(FE_INEXACT | FE_UNDERFLOW);
    scan_real(text);
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), FE_INEXACT | FE_UNDERFLOW);
  }
  std::feclearexcept(FE_ALL_EXCEPT);
}

struct int_case {
  std::string text;
  scan_status status;
  int value;  // checked only for numbers
  std::size_t consumed;
};

static const int_case int_cases[] = {
    {"42", scan_status::number, 42, 2},
    {"  42", scan_status::number, 42, 4},
    {"42 apples", scan_status::number, 42, 2},
    {"+7", scan_status::number, 7, 2},
    {"-12", scan_status::number, -12, 3},
    {"-0", scan_status::number, 0, 2},
    {"3.9", scan_status::number, 3, 1},                           // digits only
    {"0x1A", scan_status::number, 0, 1},
    {"1e5", scan_status::number, 1, 1},
    {"32767", scan_status::number, 32767, 5},                     // the 16-bit limits
    {"-32768", scan_status::number, -32768, 6},
    {"32768", scan_status::out_of_range, 0, 5},                   // just beyond them
    {"-32769", scan_status::out_of_range, 0, 6},
    {"99999999999999999999999", scan_status::out_of_range, 0, 23},  // far beyond, no overflow
    {"00000000000000000000000042", scan_status::number, 42, 26},   // leading zeros
    {"-", scan_status::sign_only, 0, 0},
    {"+", scan_status::sign_only, 0, 0},
    {"- 5", scan_status::sign_only, 0, 0},                        // the digit must follow the sign
    {"-.5", scan_status::sign_only, 0, 0},
    {"", scan_status::end, 0, 0},
    {" \t ", scan_status::end, 0, 3},
    {"abc", scan_status::not_a_number, 0, 0},
    {".5", scan_status::not_a_number, 0, 0},
};

TEST(ScanInt, Cases) {
  for (const int_case& c : int_cases) {
    SCOPED_TRACE("text: \"" + c.text + "\"");
    const scanned<int> got = scan_int(c.text);
    EXPECT_STREQ(name(got.status), name(c.status));
    EXPECT_EQ(got.consumed, c.consumed);
    if (c.status == scan_status::number) {
      EXPECT_EQ(got.value, c.value);
    }
  }
}

}  // namespace
}  // namespace synova::test
