// Comparing floats as bit patterns, with the first difference reported in hexadecimal.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace synova::test {

inline std::string hex(float v) {
  char text[48];
  std::snprintf(text, sizeof text, "%a", static_cast<double>(v));
  return text;
}

// The values' bit patterns, for comparing whole lists with EXPECT_EQ.
inline std::vector<std::uint32_t> bit_patterns(const std::vector<float>& values) {
  std::vector<std::uint32_t> patterns;
  for (float v : values) patterns.push_back(std::bit_cast<std::uint32_t>(v));
  return patterns;
}

// The first of count elements where got and expected differ in any bit, or an empty string.
inline std::string first_mismatch(const char* what, const float* got, const float* expected, std::size_t count) {
  for (std::size_t e = 0; e < count; ++e)
    if (std::bit_cast<std::uint32_t>(got[e]) != std::bit_cast<std::uint32_t>(expected[e]))
      return std::string(what) + "[" + std::to_string(e) + "]: " + hex(got[e]) + ", expected " + hex(expected[e]);
  return {};
}

}  // namespace synova::test
