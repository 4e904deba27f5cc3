// Writing a file without ever leaving a good one half-overwritten: a regular target is written
// to a new file beside it (unnamed where the file system allows, so that not even a killed
// process leaves it behind) and put in its place only once everything reached the disk; a
// device or FIFO is written in place. Memory stays flat whatever the size written.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace synova {

enum class save_status {
  saved,         // the whole text is in the target
  open_failed,   // nothing could be created: the target is as it was
  write_failed,  // a write, flush, close or rename failed: the target is as it was
};

// The steps of a save, for failure injection in tests. `unnamed` is no failure: the save finds
// its file system without unnamed files, as some are.
enum class save_fault { none, open, write, sync, close, rename, unnamed };

// How a save's named temporary file is removed when the process dies in the middle of it.
enum class save_cleanup {
  // The program's saves, one at a time: known to remove_pending_temporary(), which its signal
  // handlers and its exit call.
  on_signal,
  // Any number at once, in any threads (the library's): only the save itself removes it.
  private_only,
};

class safe_save {
 public:
  explicit safe_save(save_cleanup cleanup = save_cleanup::on_signal) : cleanup_(cleanup) {}
  // A save not finished is abandoned: its temporary file is removed, the target is untouched.
  ~safe_save();
  safe_save(const safe_save&) = delete;
  safe_save& operator=(const safe_save&) = delete;

  // Starts writing `target` (a symbolic link is followed; one of the program's own descriptors
  // is written through, as open_descriptor does). False when it cannot be written: a directory,
  // a missing or unwritable directory, an unwritable file; error() then tells why.
  bool open(const std::string& target);

  // Starts writing to an open descriptor in place (standard output, say), as a shell
  // redirection does; the descriptor itself stays open. False when it cannot be duplicated.
  bool open_descriptor(int fd);

  // Buffered; a failure is kept and reported by finish().
  void write(std::string_view text);
  // The texts one after the other, as write() of each would give, written straight from where
  // they are, in as few calls as can be.
  void write(std::span<const std::string_view> texts);
  bool failed() const { return failed_; }
  // The errno of a failed open, or of the first failed write, sync, close or rename (EIO for an
  // injected one); 0 when none failed.
  int error() const { return error_; }
  // The target is written in place (standard output, a device, a FIFO): what was written is
  // there already, whether or not the save is finished.
  bool in_place() const { return fd_ >= 0 && in_place_; }

  // Flushes, syncs, closes and puts the new file in the target's place. The writer is closed
  // afterwards.
  save_status finish();
  // All of finish() but putting the file in place, which finish() then does alone: several
  // files written together are each settled first, so that a failure in any leaves every
  // target as it was, and then put in place one after the other at once.
  save_status settle();

 private:
  bool create_temporary();
  bool refused(int error);  // false, with the reason
  void note_failure(int error);
  bool put_in_place(int unnamed);
  void record_temporary();
  void forget_temporary();
  void flush_buffer();
  void write_back();  // starts the disk writing what has been written, every write_back_step
  void abandon();
  bool fault_at(save_fault step);

  static constexpr std::size_t buffer_limit = 64 * 1024;
  // A long file's data is sent to the disk as it is written, in steps of this much, so that
  // the sync at the end does not wait for all of it.
  static constexpr std::size_t write_back_step = 8 * 1024 * 1024;

  save_cleanup cleanup_;
  int fd_ = -1;
  bool in_place_ = false;        // a device or FIFO: no temporary, no rename
  bool owns_temporary_ = false;  // the recorded temporary file is this writer's
  int slot_ = -1;                // its place among the temporaries a signal removes
  bool settled_ = false;         // settle() done: only the putting in place is left
  int unnamed_fd_ = -1;          // settled: the second descriptor that names an unnamed file
  bool unnamed_ = false;         // fd_ is a file with no name yet (O_TMPFILE)
  bool failed_ = false;
  int error_ = 0;
  std::string target_;     // the path put in place: a link's final target
  std::string temporary_;  // the named temporary's path while owns_temporary_
  std::string buffer_;
  std::size_t not_written_back_ = 0;     // bytes written since the disk was last asked to write
  save_fault fault_ = save_fault::none;  // the step this save fails at (tests), none unless injected
};

// Removes the named temporary file of the program's save in progress (save_cleanup::on_signal),
// if any. Async-signal-safe (one unlink of a path kept in a fixed buffer), so a signal handler
// may call it before the program dies.
void remove_pending_temporary();

// Failure injection for tests: the next save opened fails at the given step, once.
void inject_save_fault(save_fault fault);

}  // namespace synova
