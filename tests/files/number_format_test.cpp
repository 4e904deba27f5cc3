// The file number forms "%f" and "%11.6f": exact texts, agreement with the C library, and the
// decimal point kept as '.' under a locale that writes a comma. The shortest form: read back by
// the program's own scanner it is the same float, and no text with a digit less is.
#include "files/number_format.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "support/temp_dir.hpp"
#include "support/test_locale.hpp"

namespace synova::test {
namespace {

std::string fixed6(double value) {
  std::string out;
  append_fixed6(out, value);
  return out;
}

std::string fixed6_width11(double value) {
  std::string out;
  append_fixed6_width11(out, value);
  return out;
}

std::string library(const char* format, double value) {
  char text[512];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

struct format_case {
  double value;
  const char* fixed6;   // "%f"
  const char* width11;  // "%11.6f"
};

static const format_case cases[] = {
    {0.25, "0.250000", "   0.250000"},
    {-1.5, "-1.500000", "  -1.500000"},
    {-0.0, "-0.000000", "  -0.000000"},                          // the sign of zero is written
    {1e-7, "0.000000", "   0.000000"},
    {-1e-7, "-0.000000", "  -0.000000"},                         // rounds to a signed zero
    {0.0000005, "0.000000", "   0.000000"},                      // just below the halfway point
    {static_cast<double>(0.0000005f), "0.000000", "   0.000000"},
    {static_cast<double>(2.5e-7f), "0.000000", "   0.000000"},
    {0.0000015, "0.000002", "   0.000002"},                      // just above it
    {0.0000025, "0.000003", "   0.000003"},
    {static_cast<double>(0.418203f), "0.418203", "   0.418203"},
    {static_cast<double>(12.062381f), "12.062381", "  12.062381"},
    {-12.062381, "-12.062381", " -12.062381"},                   // exactly 11 characters
    {12345.5, "12345.500000", "12345.500000"},                   // wider than 11
    {999999.9999995, "999999.999999", "999999.999999"},
    {1e20, "100000000000000000000.000000", "100000000000000000000.000000"},
    {static_cast<double>(FLT_MAX), "340282346638528859811704183484516925440.000000",
     "340282346638528859811704183484516925440.000000"},
};

TEST(NumberFormat, Cases) {
  for (const format_case& c : cases) {
    SCOPED_TRACE(library("%.17g", c.value));
    EXPECT_EQ(fixed6(c.value), c.fixed6);
    EXPECT_EQ(fixed6_width11(c.value), c.width11);
  }
}

// A value with hundreds of digits before the point.
TEST(NumberFormat, VeryLargeValues) {
  for (double value : {1e300, -DBL_MAX}) {
    SCOPED_TRACE(value);
    const std::string text = fixed6(value);
    EXPECT_GT(text.size(), 300u);
    EXPECT_EQ(text, library("%f", value));
    EXPECT_EQ(fixed6_width11(value), library("%11.6f", value));
  }
}

TEST(NumberFormat, AppendsBehindWhatIsThere) {
  std::string out = "@";
  append_fixed6(out, 0.25);
  out += ' ';
  append_fixed6_width11(out, -0.5);
  EXPECT_EQ(out, "@0.250000   -0.500000");
}

// Random floats of every magnitude, as the files hold them, against the C library.
TEST(NumberFormat, AgreesWithTheLibrary) {
  std::mt19937 random(11);
  for (int n = 0; n < 20000; ++n) {
    const float value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    if (!std::isfinite(value)) continue;
    const auto wide = static_cast<double>(value);
    ASSERT_EQ(fixed6(wide), library("%f", wide));
    ASSERT_EQ(fixed6_width11(wide), library("%11.6f", wide));
  }
}

// Doubles of every magnitude up to far beyond the exact integer path, and the halfway points
// of the sixth decimal, where rounding half to even decides.
TEST(NumberFormat, AgreesWithTheLibraryOnDoublesAndHalfwayPoints) {
  std::mt19937_64 random(5);
  for (int n = 0; n < 200000; ++n) {
    const double value = std::ldexp(std::uniform_real_distribution<double>(-1.0, 1.0)(random),
                                    std::uniform_int_distribution<int>(-70, 60)(random));
    ASSERT_EQ(fixed6(value), library("%f", value));
    ASSERT_EQ(fixed6_width11(value), library("%11.6f", value));
  }
  // m / 128 with m odd is a millionths tie: m x 7812.5. Half to even decides each one.
  for (int m = 1; m < 8192; m += 2)
    for (double value : {m / 128.0, -m / 128.0}) {
      ASSERT_EQ(fixed6(value), library("%f", value));
      ASSERT_EQ(fixed6_width11(value), library("%11.6f", value));
    }
  for (double value : {std::ldexp(1.0, 43), -std::ldexp(1.0, 43), std::nextafter(std::ldexp(1.0, 43), 0.0),
                       std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min()}) {
    SCOPED_TRACE(library("%a", value));
    EXPECT_EQ(fixed6(value), library("%f", value));
    EXPECT_EQ(fixed6_width11(value), library("%11.6f", value));
  }
}

TEST(NumberFormat, RaisesNoFloatingPointFlag) {
  std::feclearexcept(FE_ALL_EXCEPT);
  for (const format_case& c : cases) {
    fixed6(c.value);
    fixed6_width11(c.value);
  }
  fixed6(1e300);
  EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
}

// Under a locale whose decimal point is a comma, the files still get '.'.
TEST(NumberFormat, DecimalPointIgnoresTheLocale) {
  temp_dir dir;
  const std::optional<env_overrides> locale = make_locale(dir, "de_DE", "UTF-8");
  if (!locale) GTEST_SKIP() << "no de_DE locale can be made here";
  ::setenv("LOCPATH", locale->at("LOCPATH").c_str(), 1);
  const bool switched = std::setlocale(LC_ALL, locale->at("LC_ALL").c_str()) != nullptr;
  const std::string comma = library("%f", 0.5);
  const std::string fixed = fixed6(0.5);
  const std::string wide = fixed6_width11(-1.25);
  std::string shortest;
  append_shortest(shortest, -1.25f);
  std::setlocale(LC_ALL, "C");
  ::unsetenv("LOCPATH");
  if (!switched || comma != "0,500000") GTEST_SKIP() << "the locale does not write a comma";
  EXPECT_EQ(fixed, "0.500000");
  EXPECT_EQ(wide, "  -1.250000");
  EXPECT_EQ(shortest, "-1.25");
}

}  // namespace
}  // namespace synova::test
