// Safe saving: a new file in the target's directory, written, synced, closed and put in the
// target's place, so that a crash or a full disk leaves either the old file or the new one whole.
#include "files/safe_save.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "files/save_target.hpp"
#include "files/whole_write.hpp"

namespace synova {

namespace {

// The named temporary files of the program's saves in progress (a command may hold a few open
// at once, to put them in place together), for the signal handler: fixed buffers, since the
// handler may neither allocate nor read a std::string that is being changed.
constexpr int pending_slots = 8;
char pending_path[pending_slots][4096];
volatile std::sig_atomic_t pending_set[pending_slots] = {};

// Atomic: private saves open in any threads.
std::atomic<save_fault> injected_fault{save_fault::none};

// With no signal in between (for the program's saves), so that a handler never sees a
// temporary file unrecorded. A private save blocks nothing.
class signals_blocked {
 public:
  explicit signals_blocked(save_cleanup cleanup) : active_(cleanup == save_cleanup::on_signal) {
    if (!active_) return;
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved_);
  }
  ~signals_blocked() {
    if (active_) pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  signals_blocked(const signals_blocked&) = delete;
  signals_blocked& operator=(const signals_blocked&) = delete;

 private:
  bool active_;
  sigset_t saved_{};
};

mode_t current_umask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// The texts one after the other, however much each call takes.
bool write_all(int fd, std::span<const std::string_view> texts) {
  file_size_signal_held held;
  std::vector<iovec> pieces;
  pieces.reserve(std::min<std::size_t>(texts.size(), IOV_MAX));
  std::size_t next = 0;  // the first text not yet in pieces
  for (;;) {
    while (pieces.size() < IOV_MAX && next < texts.size()) {
      if (!texts[next].empty()) pieces.push_back({const_cast<char*>(texts[next].data()), texts[next].size()});
      ++next;
    }
    if (pieces.empty()) return true;
    ssize_t written = ::writev(fd, pieces.data(), static_cast<int>(pieces.size()));
    if (written < 0) {
      if (errno == EINTR) continue;
      held.take_back();
      return false;
    }
    // Drops what was written, whole pieces first.
    std::size_t done = 0;
    while (done < pieces.size() && static_cast<std::size_t>(written) >= pieces[done].iov_len) {
      written -= static_cast<ssize_t>(pieces[done].iov_len);
      ++done;
    }
    pieces.erase(pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(done));
    if (written > 0) {
      pieces.front().iov_base = static_cast<char*>(pieces.front().iov_base) + written;
      pieces.front().iov_len -= static_cast<std::size_t>(written);
    }
  }
}

// Unnamed files are linked into place through /proc; without it they cannot be.
bool unnamed_files_linkable() {
  static const bool linkable = access("/proc/self/fd", X_OK) == 0;
  return linkable;
}

// The temporary name beside the target: kept short, so that it fits the directory whatever
// the target's length. Its last six characters are to be made unique.
std::string temporary_pattern(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::string base = target.substr(slash == std::string::npos ? 0 : slash + 1, 64);
  return directory_part(target) + "." + base + ".XXXXXX";
}

// Fills the pattern's last six characters anew, differently at each call. Each thread draws
// from a sequence of its own, so that saves in many threads share nothing.
void vary_name(char* pattern, std::size_t length) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::uint64_t state = [] {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const auto pid = static_cast<std::uint64_t>(getpid());
    const auto thread = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&now));
    return static_cast<std::uint64_t>(now.tv_nsec) ^ (pid << 32) ^ thread ^ 0x9E3779B97F4A7C15u;
  }();
  for (std::size_t i = length - 6; i < length; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    pattern[i] = letters[state % (sizeof letters - 1)];
  }
}

}  // namespace

void remove_pending_temporary() {
  for (int slot = 0; slot < pending_slots; ++slot) {
    if (pending_set[slot] == 0) continue;
    pending_set[slot] = 0;
    unlink(pending_path[slot]);
  }
}

void inject_save_fault(save_fault fault) { injected_fault = fault; }

safe_save::~safe_save() { abandon(); }

bool safe_save::fault_at(save_fault step) {
  if (fault_ != step) return false;
  fault_ = save_fault::none;
  return true;
}

bool safe_save::open(const std::string& target) {
  if (cleanup_ == save_cleanup::on_signal) {
    // Every way out of the program passes through exit(), so no temporary file outlives it.
    static const bool cleanup_registered = std::atexit(remove_pending_temporary) == 0;
    (void)cleanup_registered;
  }
  abandon();
  // Read without a write when none is injected, so that saves in many threads share nothing.
  fault_ = injected_fault.load() == save_fault::none ? save_fault::none : injected_fault.exchange(save_fault::none);
  failed_ = false;
  error_ = 0;
  buffer_.clear();
  if (fault_at(save_fault::open)) return refused(EIO);

  const save_target found = find_save_target(target);
  switch (found.what) {
    case save_target::kind::refused:
      return refused(errno);
    case save_target::kind::descriptor:
      return open_descriptor(found.fd);
    case save_target::kind::in_place:
      // A device or FIFO has no directory entry worth protecting: it is written as it is.
      fd_ = found.fd;
      in_place_ = true;
      return true;
    case save_target::kind::regular:
      break;
  }
  target_ = found.path;
  const mode_t mode =
      found.exists ? static_cast<mode_t>(found.status.st_mode & 07777) : static_cast<mode_t>(0666 & ~current_umask());
  if (!create_temporary()) return refused(errno);
  if (fchmod(fd_, mode) != 0) {
    const int error = errno;
    abandon();
    return refused(error);
  }
  // As root the new file would otherwise change hands; elsewhere this fails harmlessly.
  if (found.exists && (found.status.st_uid != geteuid() || found.status.st_gid != getegid())) {
    [[maybe_unused]] const int ignored = fchown(fd_, found.status.st_uid, found.status.st_gid);
  }
  return true;
}

// An unnamed file in the target's directory where the file system makes one: a process killed
// while writing it leaves nothing. Elsewhere a named one, which a signal handler removes.
bool safe_save::create_temporary() {
  const std::string directory = directory_part(target_);
  if (!fault_at(save_fault::unnamed) && unnamed_files_linkable()) {
    fd_ = ::open(directory.empty() ? "." : directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    unnamed_ = fd_ >= 0;
    if (unnamed_) return true;
  }
  temporary_ = temporary_pattern(target_);
  if (temporary_.size() >= sizeof pending_path[0]) {
    errno = ENAMETOOLONG;
    return false;
  }
  const signals_blocked quiet(cleanup_);
  fd_ = mkstemp(temporary_.data());
  if (fd_ < 0) return false;
  record_temporary();
  return true;
}

// The named temporary is this writer's, and the program's signal handler knows it. Called with
// signals blocked.
void safe_save::record_temporary() {
  owns_temporary_ = true;
  if (cleanup_ != save_cleanup::on_signal) return;
  if (slot_ < 0)
    for (int slot = 0; slot < pending_slots && slot_ < 0; ++slot)
      if (pending_set[slot] == 0) slot_ = slot;
  // More saves at once than there are places: this one is removed by itself alone.
  if (slot_ < 0) return;
  pending_set[slot_] = 0;
  std::memcpy(pending_path[slot_], temporary_.c_str(), temporary_.size() + 1);
  pending_set[slot_] = 1;
}

void safe_save::forget_temporary() {
  if (slot_ >= 0) pending_set[slot_] = 0;
  slot_ = -1;
  owns_temporary_ = false;
}

bool safe_save::open_descriptor(int fd) {
  abandon();
  failed_ = false;
  error_ = 0;
  buffer_.clear();
  fd_ = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  in_place_ = fd_ >= 0;
  return fd_ >= 0 || refused(errno);
}

bool safe_save::refused(int error) {
  error_ = error;
  return false;
}

void safe_save::note_failure(int error) {
  if (!failed_) error_ = error;
  failed_ = true;
}

void safe_save::write(std::string_view text) {
  if (failed_ || fd_ < 0) return;
  buffer_.append(text);
  if (buffer_.size() >= buffer_limit) flush_buffer();
}

void safe_save::write(std::span<const std::string_view> texts) {
  if (failed_ || fd_ < 0) return;
  flush_buffer();
  std::size_t size = 0;
  for (const std::string_view t : texts) size += t.size();
  if (!failed_ && size != 0 && fault_at(save_fault::write)) note_failure(EIO);
  if (!failed_ && !write_all(fd_, texts)) note_failure(errno);
  not_written_back_ += size;
  write_back();
}

void safe_save::flush_buffer() {
  if (buffer_.empty()) return;
  if (!failed_ && fault_at(save_fault::write)) note_failure(EIO);
  std::size_t written = 0;
  if (!failed_ && !write_whole(fd_, buffer_.data(), buffer_.size(), written)) note_failure(errno);
  not_written_back_ += buffer_.size();
  buffer_.clear();
  write_back();
}

void safe_save::write_back() {
#ifdef SYNC_FILE_RANGE_WRITE
  // Only a start: whatever it meets, the sync at the end reports.
  if (!in_place_ && !failed_ && not_written_back_ >= write_back_step) {
    sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
    not_written_back_ = 0;
  }
#endif
}

save_status safe_save::settle() {
  if (settled_) return failed_ ? save_status::write_failed : save_status::saved;
  if (fd_ < 0) return save_status::write_failed;
  flush_buffer();
  if (!in_place_ && !failed_) {
    // A file system that cannot sync (EINVAL) still holds the data after the close.
    if (fault_at(save_fault::sync)) {
      note_failure(EIO);
    } else if (fsync(fd_) != 0 && errno != EINVAL) {
      note_failure(errno);
    }
  }
  // An unnamed file is named through a second descriptor, once the close of the first has
  // reported any delayed write error.
  unnamed_fd_ = unnamed_ && !failed_ ? fcntl(fd_, F_DUPFD_CLOEXEC, 0) : -1;
  if (unnamed_ && unnamed_fd_ < 0) note_failure(errno);
  const int closed = ::close(fd_);
  const int close_error = errno;
  fd_ = -1;
  if (fault_at(save_fault::close)) {
    note_failure(EIO);
  } else if (closed != 0) {
    note_failure(close_error);
  }
  settled_ = true;
  return failed_ ? save_status::write_failed : save_status::saved;
}

save_status safe_save::finish() {
  if (!settled_ && fd_ < 0) return save_status::write_failed;
  settle();
  if (!in_place_ && !failed_) {
    const signals_blocked quiet(cleanup_);
    if (fault_at(save_fault::rename)) {
      note_failure(EIO);
    } else if (!put_in_place(unnamed_fd_)) {
      note_failure(errno);
    }
  }
  abandon();
  return failed_ ? save_status::write_failed : save_status::saved;
}

// The new file takes the target's name. A named temporary is renamed over it; an unnamed file
// is linked in under the target's name when there is no file of that name, else under a
// temporary name that is renamed over the target at once.
bool safe_save::put_in_place(int unnamed) {
  if (unnamed >= 0) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", unnamed);
    if (linkat(AT_FDCWD, path, AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != EEXIST) return false;
    temporary_ = temporary_pattern(target_);
    if (temporary_.size() >= sizeof pending_path[0]) {
      errno = ENAMETOOLONG;
      return false;
    }
    bool linked = false;
    for (int attempt = 0; attempt < 100 && !linked; ++attempt) {
      vary_name(temporary_.data(), temporary_.size());
      linked = linkat(AT_FDCWD, path, AT_FDCWD, temporary_.c_str(), AT_SYMLINK_FOLLOW) == 0;
      if (!linked && errno != EEXIST) return false;
    }
    if (!linked) return false;
    record_temporary();
  }
  if (rename(temporary_.c_str(), target_.c_str()) != 0) return false;
  forget_temporary();
  return true;
}

void safe_save::abandon() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (unnamed_fd_ >= 0) {
    ::close(unnamed_fd_);
    unnamed_fd_ = -1;
  }
  settled_ = false;
  if (owns_temporary_) {
    const signals_blocked quiet(cleanup_);
    unlink(temporary_.c_str());
    forget_temporary();
  }
  in_place_ = false;
  unnamed_ = false;
  buffer_.clear();
  buffer_.shrink_to_fit();
}

}  // namespace synova
