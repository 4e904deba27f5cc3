// What the library's tests share: a handle freed with its holder, numbers written as the
// program writes them, and pairs and observations written as files the program reads exactly.
#pragma once

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "synova.h"

namespace synova::test {

using net_handle = std::unique_ptr<synova_network, decltype(&synova_free)>;
inline net_handle hold(synova_network* net) { return net_handle(net, synova_free); }

// "%f " as the program's files show a number.
inline std::string fixed_blank(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%f ", static_cast<double>(value));
  return text;
}

// "%f", six decimals.
inline std::string fixed(float value) {
  std::string text = fixed_blank(value);
  text.pop_back();
  return text;
}

// Floats as text that reads back as the same floats, `per_line` to a line.
inline std::string as_text(const std::vector<float>& values, std::size_t per_line) {
  std::string text;
  char number[32];
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::snprintf(number, sizeof number, "%.9g", static_cast<double>(values[i]));
    text += number;
    text += (i + 1) % per_line == 0 ? '\n' : ' ';
  }
  return text;
}

// Deterministic values in [low, high): the same on every machine.
inline std::vector<float> spread(std::size_t count, unsigned seed, float low, float high) {
  std::vector<float> values(count);
  unsigned state = seed * 2654435761u + 1u;
  for (float& v : values) {
    state = state * 1664525u + 1013904223u;
    v = low + (high - low) * static_cast<float>(state >> 8) / 16777216.0f;
  }
  return values;
}

// The calls in outcome() give what they give in the default arithmetic under every other
// rounding the caller sets, and leave the caller's rounding and raised flags as they were.
template <typename Outcome>
void expect_the_callers_arithmetic_kept(Outcome&& outcome) {
  const auto plain = outcome();
  for (const int rounding : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    SCOPED_TRACE(rounding);
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fesetround(rounding);
    std::feraiseexcept(FE_INEXACT | FE_DIVBYZERO);
    EXPECT_EQ(outcome(), plain);
    EXPECT_EQ(std::fegetround(), rounding);
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), FE_INEXACT | FE_DIVBYZERO);
    std::fesetround(FE_TONEAREST);
    std::feclearexcept(FE_ALL_EXCEPT);
  }
}

}  // namespace synova::test
