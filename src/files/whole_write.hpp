// Writing bytes to a descriptor until all are written or a write fails, for the program's files.
#pragma once

#include <csignal>
#include <cstddef>

namespace synova {

// Beyond the file-size limit a write fails with EFBIG, and the SIGXFSZ that comes with it would
// end the program: the signal is held back while this lives, and a write that failed with
// EFBIG takes it back.
class file_size_signal_held {
 public:
  file_size_signal_held();
  ~file_size_signal_held();
  file_size_signal_held(const file_size_signal_held&) = delete;
  file_size_signal_held& operator=(const file_size_signal_held&) = delete;

  // After a failed write: the pending signal is taken when errno is EFBIG; errno stays.
  void take_back();

 private:
  sigset_t signal_;
  sigset_t saved_;
};

// Writes all `size` bytes, however many each call takes; false when a write fails (errno tells
// why), with `written` the bytes that went. Beyond the file-size limit the write fails (EFBIG)
// instead of the process being ended by SIGXFSZ.
bool write_whole(int fd, const char* data, std::size_t size, std::size_t& written);

}  // namespace synova
