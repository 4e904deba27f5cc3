// Opening a named text file for reading, closed when the holder goes.
#include "files/input_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace synova {

input_file::input_file(const std::string& name) {
  fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return;
  struct stat st;
  if (fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
  }
}

input_file::~input_file() {
  if (fd_ >= 0) ::close(fd_);
}

// The category's message is strerror_r's: safe in any thread, as strerror is not.
std::string open_failure(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::generic_category().message(errno);
  ::close(fd);
  return std::generic_category().message(EISDIR);
}

}  // namespace synova
