// Finding an entry of a text file again by its offset, to name its line in a message.
#include "files/entry_location.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "files/input_file.hpp"

namespace synova {

std::string describe_entry(const std::string& path, std::uint64_t offset) {
  const input_file file(path);
  if (!file.is_open()) return "an entry that is no number";
  std::uint64_t line = 1;
  std::uint64_t at = 0;
  std::string entry;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(file.fd(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i, ++at) {
      const char c = buffer[i];
      if (at < offset) {
        if (c == '\n') ++line;
        continue;
      }
      if (std::strchr(" \t\n\r\v\f", c) != nullptr || entry.size() == 24) goto found;
      entry += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
  }
found:
  return "line " + std::to_string(line) + ": \"" + entry + "\" is not a number";
}

}  // namespace synova
