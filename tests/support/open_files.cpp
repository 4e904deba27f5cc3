// A descriptor's file is its /proc/<pid>/fd link; its access mode is the "flags:" line of its
// /proc/<pid>/fdinfo entry, in octal.
#include "support/open_files.hpp"

#include <fcntl.h>

#include <fstream>
#include <string>
#include <system_error>

namespace synova::test {

namespace {

bool open_for_writing(const std::filesystem::path& fdinfo) {
  std::ifstream info(fdinfo);
  std::string line;
  while (std::getline(info, line)) {
    if (line.rfind("flags:", 0) != 0) continue;
    const unsigned long flags = std::stoul(line.substr(6), nullptr, 8);
    return (flags & O_ACCMODE) != O_RDONLY;
  }
  return false;
}

}  // namespace

bool writing_in(pid_t pid, const std::filesystem::path& dir) {
  const std::filesystem::path process = "/proc/" + std::to_string(pid);
  const std::string prefix = dir.string() + "/";
  // Descriptors come and go while they are listed: a vanished one is no error.
  std::error_code error;
  for (std::filesystem::directory_iterator it(process / "fd", error), end; !error && it != end; it.increment(error)) {
    std::error_code unreadable;
    const std::string target = std::filesystem::read_symlink(it->path(), unreadable).string();
    if (unreadable || target.rfind(prefix, 0) != 0) continue;
    if (open_for_writing(process / "fdinfo" / it->path().filename())) return true;
  }
  return false;
}

}  // namespace synova::test
