// The file-size signal is held back during the writes and taken back when one failed with it,
// so that it neither ends the program nor stays pending.
#include "files/whole_write.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

namespace synova {

file_size_signal_held::file_size_signal_held() {
  sigemptyset(&signal_);
  sigaddset(&signal_, SIGXFSZ);
  pthread_sigmask(SIG_BLOCK, &signal_, &saved_);
}

file_size_signal_held::~file_size_signal_held() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

void file_size_signal_held::take_back() {
  const int error = errno;
  if (error == EFBIG) {
    const timespec at_once{};
    while (sigtimedwait(&signal_, nullptr, &at_once) == SIGXFSZ) {
    }
  }
  errno = error;
}

bool write_whole(int fd, const char* data, std::size_t size, std::size_t& written) {
  file_size_signal_held held;
  written = 0;
  while (written < size) {
    const ssize_t got = ::write(fd, data + written, size - written);
    if (got < 0) {
      if (errno == EINTR) continue;
      held.take_back();
      return false;
    }
    written += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace synova
