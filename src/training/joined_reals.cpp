// Numbers read in pieces, then joined. The pieces are mapped from the system directly: freed
// through the allocator, their pages could stay with the process while the joined block fills,
// and the peak would be as high as with doubling.
#include "training/joined_reals.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <new>
#include <utility>

namespace synova {

namespace {

constexpr std::size_t piece_floats = std::size_t{1} << 18;
constexpr std::size_t piece_bytes = piece_floats * sizeof(float);

class piece {
 public:
  piece() {
    void* at = ::mmap(nullptr, piece_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) throw std::bad_alloc();
    floats_ = static_cast<float*>(at);
  }
  ~piece() { release(); }
  piece(piece&& other) noexcept : floats_(std::exchange(other.floats_, nullptr)) {}
  piece(const piece&) = delete;
  piece& operator=(const piece&) = delete;
  piece& operator=(piece&&) = delete;

  float* floats() const { return floats_; }
  void release() {
    if (floats_ != nullptr) ::munmap(floats_, piece_bytes);
    floats_ = nullptr;
  }

 private:
  float* floats_ = nullptr;
};

}  // namespace

std::vector<float> read_joined_reals(number_stream& numbers, std::size_t limit) {
  std::vector<piece> pieces;
  std::size_t count = 0;
  while (count < limit) {
    float* const into = pieces.emplace_back().floats();
    const std::size_t room = std::min(piece_floats, limit - count);
    std::size_t got = 0;
    while (got < room && numbers.read_real(into[got])) ++got;
    count += got;
    if (got < room) break;
  }
  // The block's pages come in only as it is written, so each piece is gone before the next
  // one's worth of the block is touched.
  std::vector<float> joined;
  joined.reserve(count);
  for (piece& p : pieces) {
    const std::size_t take = std::min(piece_floats, count - joined.size());
    joined.insert(joined.end(), p.floats(), p.floats() + take);
    p.release();
  }
  return joined;
}

}  // namespace synova
