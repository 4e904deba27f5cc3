// std::to_chars is exact and never consults the locale; the flags its arithmetic might raise
// are not the training's.
#include "training/measure_text.hpp"

#include <charconv>

#include "engine/fault.hpp"

namespace synova {

void append_exact(std::string& out, double value) {
  const float_flags_guard keep_flags;
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

void append_significant6(std::string& out, double value) {
  const float_flags_guard keep_flags;
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
  out.append(text, result.ptr);
}

}  // namespace synova
