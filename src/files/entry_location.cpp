// Finding an entry of a text file again by its offset, to name its line in a message.
#include "files/entry_location.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <numeric>

#include "files/input_file.hpp"

namespace synova {

std::string describe_entry(const std::string& path, std::uint64_t offset) {
  const input_file file(path);
  if (!file.is_open()) return "an entry that is no number";
  constexpr std::size_t longest_shown = 24;
  std::uint64_t line = 1;
  std::uint64_t at = 0;
  std::string entry;
  bool entry_ended = false;
  char buffer[65536];
  while (!entry_ended) {
    const ssize_t got = ::read(file.fd(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got && !entry_ended; ++i, ++at) {
      const char c = buffer[i];
      if (at < offset) {
        if (c == '\n') ++line;
      } else if (std::strchr(" \t\n\r\v\f", c) != nullptr || entry.size() == longest_shown) {
        entry_ended = true;
      } else {
        entry += (c >= 0x20 && c < 0x7F) ? c : '?';
      }
    }
  }
  return "line " + std::to_string(line) + ": \"" + entry + "\" is not a number";
}

std::optional<std::string> entry_after_numbers(number_stream& numbers, const std::string* path) {
  const std::uint64_t stopped_at = numbers.position();
  char next = 0;
  if (!numbers.read_first_char(next)) return std::nullopt;
  return path != nullptr ? describe_entry(*path, stopped_at) : std::string("an entry is not a number");
}

std::vector<std::uint64_t> lines_at(const std::string& path, const std::vector<std::uint64_t>& offsets) {
  std::vector<std::uint64_t> lines(offsets.size(), 0);
  std::vector<std::size_t> order(offsets.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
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
