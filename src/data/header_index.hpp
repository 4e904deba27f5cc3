// A header's columns by name, built once, so that finding every column of a wide file (or
// checking each for a twin) costs one look-up a name rather than a pass over the header.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace synova {

class header_index {
 public:
  static constexpr std::size_t none = static_cast<std::size_t>(-1);

  // Keeps views of the names: the header must outlive the index.
  explicit header_index(const std::vector<std::string>& header);

  // The first column of that name, and the second one; none where there is no such column.
  std::size_t first(std::string_view name) const;
  std::size_t second(std::string_view name) const;

 private:
  struct places {
    std::size_t first;
    std::size_t second;
  };
  std::unordered_map<std::string_view, places> columns_;
};

}  // namespace synova
