// Finding an entry of a text file again by its offset, to name its line in a message.
#include "files/entry_location.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <numeric>

#include "files/input_file.hpp"

namespace synova {

namespace {

// The white space that ends an entry; NUL is none, and shows as '?'.
bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

// Turns byte offsets in a text file into line numbers and readable messages. Each lookup opens the
// file by name and reads it from the start in blocks, counting newlines up to the wanted place.
// One path quotes a single refused entry, the other resolves many offsets in one pass. A file that
// cannot be opened still gives a result, only without a line.
std::string refusal_of(scan_status why) {
  return why == scan_status::out_of_range ? "is beyond the range of the program's numbers" : "is not a number";
}

std::string describe_entry(const std::string& path, std::uint64_t offset, scan_status why) {
  const input_file file(path);
  if (!file.is_open()) return "an entry " + refusal_of(why);
  constexpr std::size_t longest_shown = 24;
  std::uint64_t line = 1;
  std::uint64_t at = 0;
  std::string entry;
  bool entry_ended = false;
  bool cut = false;
  char buffer[65536];
  while (!entry_ended) {
    const ssize_t got = ::read(file.fd(), buffer, sizeof buffer);
    // An interrupted read is retried; end of file or another error ends the search with whatever
    // was found so far.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got && !entry_ended; ++i, ++at) {
      const char c = buffer[i];
      if (at < offset) {
        if (c == '\n') ++line;
      } else if (is_white(c)) {
        entry_ended = true;
      } else if (entry.size() == longest_shown) {
        // Reached only by a 25th byte that is not white space, so an entry of exactly 24 bytes is
        // shown without the dots.
        cut = entry_ended = true;
      } else {
        entry += (c >= 0x20 && c < 0x7F) ? c : '?';
      }
    }
  }
  return "line " + std::to_string(line) + ": \"" + entry + (cut ? "...\" " : "\" ") + refusal_of(why);
}

std::optional<std::string> entry_after_numbers(number_stream& numbers, const std::string* path) {
  if (!numbers.stopped()) return std::nullopt;
  // The stream's position serves as the offset of the entry that stopped it, so it must be asked
  // before anything more is read from the stream.
  return path != nullptr ? describe_entry(*path, numbers.position(), numbers.stop_reason())
                         : "an entry " + refusal_of(numbers.stop_reason());
}

std::vector<std::uint64_t> lines_at(const std::string& path, const std::vector<std::uint64_t>& offsets) {
  std::vector<std::uint64_t> lines(offsets.size(), 0);
  std::vector<std::size_t> order(offsets.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Sorting indices rather than the offsets lets one forward pass serve them all while each answer
  // lands in its caller's slot: offsets 40 and 5 are visited as 1, 0.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return offsets[a] < offsets[b]; });
  const input_file file(path);
  if (!file.is_open()) return lines;
  std::uint64_t line = 1;
  std::uint64_t at = 0;
  std::size_t next = 0;  // in order
  char buffer[65536];
  while (next < order.size()) {
    const ssize_t got = ::read(file.fd(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got && next < order.size(); ++i, ++at) {
      const char c = buffer[i];
      const bool white = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
      while (!white && next < order.size() && offsets[order[next]] <= at) lines[order[next++]] = line;
      if (c == '\n') ++line;
    }
  }
  return lines;
}

}  // namespace synova
