// Safe saving: a new file in the target's directory, written, synced, closed and renamed over
// the target, so that a crash or a full disk leaves either the old file or the new one whole.
#include "files/safe_save.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace synova {

safe_save* outfile = nullptr;

namespace {

// The temporary file of the save in progress, for the signal handler: a fixed buffer, since
// the handler may neither allocate nor read a std::string that is being changed.
char pending_path[4096];
volatile std::sig_atomic_t pending_set = 0;

save_fault injected_fault = save_fault::none;
save_fault current_fault = save_fault::none;

// Takes the injected fault for the step at hand; true means the step must fail.
bool fault_at(save_fault step) {
  if (current_fault != step) return false;
  current_fault = save_fault::none;
  return true;
}

// With no signal in between, so that a handler never sees a temporary file unrecorded.
class signals_blocked {
 public:
  signals_blocked() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &saved_);
  }
  ~signals_blocked() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  signals_blocked(const signals_blocked&) = delete;
  signals_blocked& operator=(const signals_blocked&) = delete;

 private:
  sigset_t saved_;
};

mode_t current_umask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

std::string directory_part(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Follows symbolic links to the path a plain open would write: a link's text is taken
// relative to the link's own directory. Empty when the chain cannot be followed.
std::string final_target(const std::string& name) {
  std::string path = name;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? path : std::string();
    if (!S_ISLNK(st.st_mode)) return path;
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t length = readlink(path.c_str(), link.data(), link.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= link.size()) return std::string();
    link.resize(static_cast<std::size_t>(length));
    path = link.front() == '/' ? link : directory_part(path) + link;
  }
  return std::string();
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    if (fault_at(save_fault::write)) {
      errno = ENOSPC;
      return false;
    }
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

void remove_pending_temporary() {
  if (pending_set == 0) return;
  pending_set = 0;
  unlink(pending_path);
}

void inject_save_fault(save_fault fault) { injected_fault = fault; }

safe_save::~safe_save() { abandon(); }

bool safe_save::open(const std::string& target) {
  // Every way out of the program passes through exit(), so no temporary file outlives it.
  static const bool cleanup_registered = std::atexit(remove_pending_temporary) == 0;
  (void)cleanup_registered;
  abandon();
  current_fault = injected_fault;
  injected_fault = save_fault::none;
  failed_ = false;
  buffer_.clear();
  if (fault_at(save_fault::open)) return false;

  target_ = final_target(target);
  if (target_.empty()) return false;
  struct stat st;
  const bool exists = stat(target_.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return false;
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or FIFO has no directory entry worth protecting: it is written as it is.
    fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    in_place_ = fd_ >= 0;
    return fd_ >= 0;
  }
  // A file the user may not write is not replaced behind its back.
  if (exists && access(target_.c_str(), W_OK) != 0) return false;
  const mode_t mode = exists ? static_cast<mode_t>(st.st_mode & 07777) : static_cast<mode_t>(0666 & ~current_umask());

  // The name is kept short so that it fits the directory whatever the target's length.
  const std::size_t slash = target_.rfind('/');
  const std::string base = target_.substr(slash == std::string::npos ? 0 : slash + 1, 64);
  const std::string pattern = directory_part(target_) + "." + base + ".XXXXXX";
  if (pattern.size() >= sizeof pending_path) return false;

  signals_blocked quiet;
  pending_set = 0;
  std::memcpy(pending_path, pattern.c_str(), pattern.size() + 1);
  fd_ = mkstemp(pending_path);
  if (fd_ < 0) return false;
  pending_set = 1;
  owns_temporary_ = true;
  if (fchmod(fd_, mode) != 0) {
    abandon();
    return false;
  }
  // As root the new file would otherwise change hands; elsewhere this fails harmlessly.
  if (exists && (st.st_uid != geteuid() || st.st_gid != getegid())) {
    [[maybe_unused]] const int ignored = fchown(fd_, st.st_uid, st.st_gid);
  }
  in_place_ = false;
  return true;
}

bool safe_save::open_descriptor(int fd) {
  abandon();
  failed_ = false;
  buffer_.clear();
  fd_ = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  in_place_ = fd_ >= 0;
  return fd_ >= 0;
}

void safe_save::write(std::string_view text) {
  if (failed_ || fd_ < 0) return;
  buffer_.append(text);
  if (buffer_.size() >= buffer_limit) flush_buffer();
}

void safe_save::flush_buffer() {
  if (!failed_ && !write_all(fd_, buffer_.data(), buffer_.size())) failed_ = true;
  buffer_.clear();
}

save_status safe_save::finish() {
  if (fd_ < 0) return save_status::write_failed;
  flush_buffer();
  if (!in_place_ && !failed_) {
    // A file system that cannot sync (EINVAL) still holds the data after the close.
    if (fault_at(save_fault::sync) || (fsync(fd_) != 0 && errno != EINVAL)) failed_ = true;
  }
  const int closed = ::close(fd_);
  fd_ = -1;
  if (fault_at(save_fault::close) || closed != 0) failed_ = true;
  if (!in_place_ && !failed_) {
    signals_blocked quiet;
    if (fault_at(save_fault::rename) || rename(pending_path, target_.c_str()) != 0) {
      failed_ = true;
    } else {
      pending_set = 0;
      owns_temporary_ = false;
    }
  }
  abandon();
  return failed_ ? save_status::write_failed : save_status::saved;
}

void safe_save::abandon() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (owns_temporary_) {
    signals_blocked quiet;
    remove_pending_temporary();
    owns_temporary_ = false;
  }
  in_place_ = false;
  buffer_.clear();
  buffer_.shrink_to_fit();
}

}  // namespace synova
