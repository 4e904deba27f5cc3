// The results lines' own "%f" against the file formats' one, for floats of every exponent:
// ties between millionths, values that round to zero of either sign, the largest the integer
// arithmetic takes and the first it leaves to the general form, infinities and NaNs.
#include "propagation/result_lines.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/number_format.hpp"
#include "support/bit_compare.hpp"

namespace synova {
namespace {

// The line of the values as inputs and as outputs, by the file formats' "%f".
std::string expected_line(const std::vector<float>& values) {
  std::string line = "\n";
  for (int part = 0; part < 2; ++part) {
    for (const float v : values) {
      append_fixed6(line, static_cast<double>(v));
      line += ' ';
    }
    if (part == 0) line += "         ";
  }
  return line;
}

void expect_lines_match(const std::vector<float>& values) {
  // In lines of a few values, so that a mismatch names few candidates.
  for (std::size_t first = 0; first < values.size(); first += 4) {
    const std::vector<float> some(values.begin() + static_cast<std::ptrdiff_t>(first),
                                  values.begin() + static_cast<std::ptrdiff_t>(std::min(first + 4, values.size())));
    std::string got;
    append_result_line(got, true, some.data(), some.size(), some.data(), some.size());
    ASSERT_EQ(got, expected_line(some)) << "values from " << test::hex(some[0]);
  }
}

TEST(ResultLines, EveryKindOfFloatIsWrittenAsByTheFileFormats) {
  std::vector<float> values = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 0.1f, 0.268941f, 1e-7f, -1e-7f, 4.9999e-7f, 5e-7f,
                               5.0001e-7f, std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::min(),
                               0x1.fffffep42f, 0x1p43f, -0x1.fffffep42f, -0x1p43f, 3.4e38f,
                               std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN()};
  // Ties: k / 2^7 has an exact half of a millionth for odd k; and every float whose low
  // mantissa bits are zero, at every exponent, of either sign.
  for (int k = 1; k < 2000; k += 2) values.push_back(std::ldexp(static_cast<float>(k), -7));
  for (std::uint32_t sign : {0u, 0x80000000u})
    for (std::uint32_t exponent = 0; exponent < 255; ++exponent)
      for (std::uint32_t mantissa = 0; mantissa < (1u << 23); mantissa += 1u << 15)
        values.push_back(std::bit_cast<float>(sign | (exponent << 23) | mantissa));
  // Random bit patterns, most below 2^43, where the integer arithmetic works.
  std::mt19937 rng(21);
  std::uniform_int_distribution<std::uint32_t> exponent(0, 127 + 45);
  std::uniform_int_distribution<std::uint32_t> mantissa(0, (1u << 23) - 1);
  for (int i = 0; i < 400000; ++i)
    values.push_back(std::bit_cast<float>((static_cast<std::uint32_t>(rng() & 1u) << 31) | (exponent(rng) << 23) | mantissa(rng)));
  expect_lines_match(values);
}

TEST(ResultLines, AGroupCutShortHasItsInputsAlone) {
  const float inputs[] = {1.0f, 0.25f};
  std::string line;
  append_inputs(line, false, inputs, 2);
  append_inputs(line, true, inputs, 1);
  EXPECT_EQ(line, "1.000000 0.250000 \n1.000000 ");
}

}  // namespace
}  // namespace synova
