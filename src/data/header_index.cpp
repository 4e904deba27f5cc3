// The index of a header's names: the first two places of each, which is all that finding a
// column and telling it from a twin need.
#include "data/header_index.hpp"

namespace synova {

header_index::header_index(const std::vector<std::string>& header) {
  columns_.reserve(header.size());
  for (std::size_t c = 0; c < header.size(); ++c) {
    const auto [at, added] = columns_.try_emplace(header[c], places{c, none});
    if (!added && at->second.second == none) at->second.second = c;
  }
}

std::size_t header_index::first(std::string_view name) const {
  const auto at = columns_.find(name);
  return at == columns_.end() ? none : at->second.first;
}

std::size_t header_index::second(std::string_view name) const {
  const auto at = columns_.find(name);
  return at == columns_.end() ? none : at->second.second;
}

}  // namespace synova
