// Writing a file without ever leaving a good one half-overwritten: a regular target is written
// to a new file beside it (unnamed where the file system allows, so that not even a killed
// process leaves it behind) and put in its place only once everything reached the disk; a
// device or FIFO is written in place. Memory stays flat whatever the size written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace synova {

enum class save_status {
  saved,         // the whole text is in the target
  open_failed,   // nothing could be created: the target is as it was
  write_failed,  // a write, flush, close or rename failed: the target is as it was
};

// One save is in progress at a time: the program writes one file at a time.
class safe_save {
 public:
  safe_save() = default;
  // A save not finished is abandoned: its temporary file is removed, the target is untouched.
  ~safe_save();
  safe_save(const safe_save&) = delete;
  safe_save& operator=(const safe_save&) = delete;

  // Starts writing `target` (a symbolic link is followed; one of the program's own descriptors
  // is written through, as open_descriptor does). False when it cannot be written: a directory,
  // a missing or unwritable directory, an unwritable file.
  bool open(const std::string& target);

  // Starts writing to an open descriptor in place (standard output, say), as a shell
  // redirection does; the descriptor itself stays open. False when it cannot be duplicated.
  bool open_descriptor(int fd);

  // Buffered; a failure is kept and reported by finish().
  void write(std::string_view text);
  bool failed() const { return failed_; }

  // Flushes, syncs, closes and puts the new file in the target's place. The writer is closed
  // afterwards.
  save_status finish();

 private:
  bool create_temporary();
  bool put_in_place(int unnamed);
  void flush_buffer();
  void abandon();

  static constexpr std::size_t buffer_limit = 64 * 1024;

  int fd_ = -1;
  bool in_place_ = false;        // a device or FIFO: no temporary, no rename
  bool owns_temporary_ = false;  // the recorded temporary file is this writer's
  bool unnamed_ = false;         // fd_ is a file with no name yet (O_TMPFILE)
  bool failed_ = false;
  std::string target_;           // the path put in place: a link's final target
  std::string buffer_;
};

// The file being written, null between writes: the weights file or the results file.
extern safe_save* outfile;

// Removes the temporary file of a save in progress, if any. Async-signal-safe (one unlink
// of a path kept in a fixed buffer), so a signal handler may call it before the program dies.
void remove_pending_temporary();

// Failure injection for tests: the next save fails at the given step, once. `unnamed` is no
// failure: the next save finds its file system without unnamed files, as some are.
enum class save_fault { none, open, write, sync, close, rename, unnamed };
void inject_save_fault(save_fault fault);

}  // namespace synova
