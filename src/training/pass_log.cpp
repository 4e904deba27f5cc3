// Writing the training log; the numbers are formatted as the results files' are, whatever the
// locale.
#include "training/pass_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "files/number_format.hpp"
#include "files/save_target.hpp"
#include "files/whole_write.hpp"

namespace synova {

namespace {

// Lines held beyond this much are written at once, whatever the clock.
constexpr std::size_t held_at_most = 64 * 1024;

}  // namespace

pass_log::~pass_log() { close(); }

bool pass_log::open(const std::string& path) {
  close();
  failed_ = false;
  error_ = 0;
  // As a save decides: one of the program's own descriptors is written through, a device or FIFO
  // as it is; a regular file is created or emptied.
  const save_target target = find_save_target(path);
  switch (target.what) {
    case save_target::kind::refused:
      error_ = errno;
      return false;
    case save_target::kind::descriptor:
      return open_descriptor(target.fd);
    case save_target::kind::in_place:
      fd_ = target.fd;
      return true;
    case save_target::kind::regular:
      break;
  }
  fd_ = ::open(target.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd_ < 0) {
    error_ = errno;
    return false;
  }
  cut_back_ = true;
  return true;
}

bool pass_log::open_descriptor(int fd) {
  close();
  failed_ = false;
  error_ = 0;
  fd_ = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (fd_ < 0) error_ = errno;
  return fd_ >= 0;
}

void pass_log::start_section() {
  end_stretch();
  if (fd_ >= 0) held_ += "pass,max_error\n";
  write_held();
  next_written_ = 1;
  held_pass_ = 0;
}

void pass_log::write_line(long pass, float max_error) {
  held_pass_ = 0;
  if (pass < every_pass_up_to) {
    next_written_ = pass + 1;
  } else {
    const double spaced = std::ceil(static_cast<double>(pass) * spacing_ratio);
    next_written_ = spaced < 9.0e18 ? static_cast<long>(spaced) : pass + 1;
  }
  if (fd_ < 0 || failed_) return;
  held_ += std::to_string(pass);
  held_ += ',';
  append_fixed6(held_, static_cast<double>(max_error));
  held_ += '\n';
  if (held_.size() >= held_at_most) write_held();
}

void pass_log::write_held() {
  if (fd_ < 0 || failed_ || held_.empty()) {
    held_.clear();
    return;
  }
  const off_t start = cut_back_ ? ::lseek(fd_, 0, SEEK_CUR) : -1;
  std::size_t written = 0;
  if (!write_whole(fd_, held_.data(), held_.size(), written)) {
    failed_ = true;
    error_ = errno;
    // What went of the last line is taken back, so that the file ends with a whole line.
    if (start >= 0 && written > 0) {
      const std::size_t last_end = held_.rfind('\n', written - 1);
      const auto whole = static_cast<off_t>(last_end == std::string::npos ? 0 : last_end + 1);
      [[maybe_unused]] const int cut = ::ftruncate(fd_, start + whole);
    }
  }
  held_.clear();
}

void pass_log::end_stretch() {
  if (held_pass_ != 0) write_line(held_pass_, held_error_);
}

void pass_log::flush() { write_held(); }

bool pass_log::close() {
  if (fd_ < 0) return !failed_;
  end_stretch();
  write_held();
  if (::close(fd_) != 0 && !failed_) {
    failed_ = true;
    error_ = errno;
  }
  fd_ = -1;
  cut_back_ = false;
  return !failed_;
}

}  // namespace synova
