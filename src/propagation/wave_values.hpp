// The values of a wave of observations, parsed on many threads into pieces of their own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace synova {

// A wave's values in input order, left where they were parsed: the carried ones, then each
// piece's. An observation that lies in one part is read in place, one across parts gathered.
class wave_values {
 public:
  void clear() {
    parts_.clear();
    starts_.clear();
    size_ = 0;
  }
  void add(std::span<const float> part) {
    if (part.empty()) return;
    parts_.push_back(part);
    starts_.push_back(size_);
    size_ += part.size();
  }
  std::size_t size() const { return size_; }

  // The `count` values from `first` on (first + count <= size()): in place, or copied into room.
  const float* at(std::size_t first, std::size_t count, std::vector<float>& room) const {
    auto part = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), first) - starts_.begin()) - 1;
    std::size_t offset = first - starts_[part];
    if (offset + count <= parts_[part].size()) return parts_[part].data() + offset;
    room.clear();
    for (; room.size() < count; ++part, offset = 0) {
      const std::span<const float> rest =
          parts_[part].subspan(offset).first(std::min(parts_[part].size() - offset, count - room.size()));
      room.insert(room.end(), rest.begin(), rest.end());
    }
    return room.data();
  }

  // The values from `first` on.
  void copy_from(std::size_t first, std::vector<float>& into) const {
    into.clear();
    if (first == size_) return;
    const float* values = at(first, size_ - first, into);
    if (values != into.data()) into.assign(values, values + (size_ - first));
  }

 private:
  std::vector<std::span<const float>> parts_;
  std::vector<std::size_t> starts_;  // the index of each part's first value
  std::size_t size_ = 0;
};

}  // namespace synova
