// Splitting program output and documents into lines for comparison.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace synova::test {

// The lines of text without their '\n'; a text ending in '\n' ends with an empty line.
inline std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    lines.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return lines;
    start = end + 1;
  }
}

}  // namespace synova::test
