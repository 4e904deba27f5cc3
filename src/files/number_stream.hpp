// The one reader of numbers from text files (network files, training sets, observations): the
// decimal scanner over a file descriptor, read in large chunks and parsed in place. The first
// entry that is no number ends the numbers: that read and every later one fail.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "files/number_scan.hpp"

namespace synova {

class number_stream {
 public:
  // fd stays owned by the caller and open while the stream is used.
  explicit number_stream(int fd);

  // The next byte as it is, skipping nothing (the file's very first byte when called first);
  // false at end of input.
  bool read_first_char(char& c);

  // Skips white space, reads one real number and the white space after it that has come in
  // (the number is complete without waiting for more input). False at end of input or when the
  // next entry is no number (a real beyond the float range, a lone sign or an entry of more
  // than 16 MiB included); then
  // nothing is consumed, value is left as it was, and every later read fails.
  bool read_real(float& value);

  // Skips white space and reads one decimal integer in the signed 16-bit range; false as for
  // read_real, an integer beyond the range included.
  bool read_int(int& value);

  // For a reader that scans many entries at once (on many threads): the unread bytes, at least
  // `want` of them unless the input ends first, cut after the last byte among them that ends an
  // entry (white space, or a byte no number holds, such as NUL: the entry there is no number,
  // and nothing after it is read) or at the input's end, so that no entry runs past the cut. An
  // entry of more than 16 MiB is no number.
  // Empty at the end of the input or once an entry that is no number was met. Valid until the
  // next call on the stream.
  std::string_view whole_entries(std::size_t want);

  // For a reader that reads a regular file on many threads, by position: room for `want` more
  // bytes after the unread ones, and the place in the file they come from. None for any other
  // input, at its end, or once an entry that is no number was met; whole_entries reads then.
  struct read_room {
    int fd;
    char* at;
    std::size_t size;
    off_t offset;
  };
  std::optional<read_room> room_to_read(std::size_t want);

  // The first `got` bytes of the room came in: they follow the unread ones, and the file's offset
  // moves past them. Fewer than asked, or none, when the file ended or a read failed there: the
  // next read from the file meets that end (or that error) itself.
  void room_read(const read_room& room, std::size_t got);

  // Takes the first `count` bytes of what whole_entries gave as read; a read_real after them
  // then goes on from there (and fails at an entry that is no number).
  void take(std::size_t count) { begin_ += count; }

  // A read error (EIO, EISDIR...) happened; the input then ends there. End of file is no error.
  bool failed() const { return failed_; }
  // The read error's errno, or 0.
  int error() const { return error_; }

  // An entry that is no number was met (read_real or read_int refused it), and why.
  bool stopped() const { return stopped_; }
  scan_status stop_reason() const { return stop_reason_; }

  // Called before a read that would wait for more input (a pipe or a terminal with nothing in
  // it yet), so that what the input so far gave can be handed on first.
  void before_waiting(std::function<void()> hand_on) { before_waiting_ = std::move(hand_on); }

  // Bytes of the input taken so far: after a failed read, where the entry that is no number starts.
  std::uint64_t position() const { return discarded_ + begin_; }

 private:
  bool fill();
  void make_room(std::size_t more);
  void took_in(std::size_t got);
  bool skip_white();
  void skip_white_read_in();
  bool hold_whole_token();  // false: the entry is too long to be a number
  bool stop(scan_status why);

  int fd_;
  std::unique_ptr<char[]> buffer_;  // capacity_ bytes, the unread ones from begin_ to end_
  std::size_t capacity_;
  std::size_t begin_ = 0;        // the next unread byte
  std::size_t end_ = 0;          // one past the last byte read in
  std::uint64_t discarded_ = 0;  // bytes moved out of the buffer before begin_
  std::size_t ends_before_ = 0;  // one past the last byte that ends a token; 0 when none
  bool at_eof_ = false;          // read() returned 0 or failed: nothing more will come
  bool failed_ = false;
  int error_ = 0;
  bool stopped_ = false;  // an entry that is no number was met
  scan_status stop_reason_ = scan_status::number;
  std::function<void()> before_waiting_;
  bool by_position_checked_ = false;
  bool by_position_ = false;  // the input is a regular file
};

}  // namespace synova
