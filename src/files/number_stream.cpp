// Numbers from a file descriptor: bytes come in 64 KiB chunks and are scanned where they lie.
// A token cut by the end of a chunk is completed first: the unread bytes move to the front of
// the buffer, which grows when a single token fills it, so tokens of any length are read whole.
// A reader on many threads may have the buffer's room filled by position instead.
#include "files/number_stream.hpp"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "engine/memory_shortage.hpp"
#include "files/number_scan.hpp"

namespace synova {

namespace {

constexpr std::size_t chunk_size = 64 * 1024;
// An entry is held whole before it is scanned, up to the longest a number can be: an endless one
// (digits from a device or a pipe) would otherwise be held until the memory ran out.
constexpr std::size_t longest_entry = longest_number_text;

constexpr bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

number_stream::number_stream(int fd)
    : fd_(fd), buffer_(std::make_unique_for_overwrite<char[]>(chunk_size)), capacity_(chunk_size) {}

// Moves the unread bytes to the front of the buffer and makes room for at least `more` bytes
// after them.
void number_stream::make_room(std::size_t more) {
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    discarded_ += begin_;
    end_ -= begin_;
    ends_before_ = ends_before_ > begin_ ? ends_before_ - begin_ : 0;
    begin_ = 0;
  }
  std::size_t enough = capacity_;
  while (enough - end_ < more) enough *= 2;
  if (enough == capacity_) return;
  auto larger =
      holding("so long an entry of this file", [enough] { return std::make_unique_for_overwrite<char[]>(enough); });
  std::memcpy(larger.get(), buffer_.get(), end_);
  buffer_ = std::move(larger);
  capacity_ = enough;
}

// `got` bytes came in after the unread ones.
void number_stream::took_in(std::size_t got) {
  const std::size_t old_end = end_;
  end_ += got;
  for (std::size_t i = end_; i > old_end; --i) {
    if (!in_number_text(buffer_[i - 1])) {
      ends_before_ = i;
      break;
    }
  }
}

// Reads more bytes behind the unread ones; false when none came (end of file or read error).
bool number_stream::fill() {
  if (at_eof_) return false;
  make_room(end_ - begin_ == capacity_ ? 1 : 0);  // a single token fills the buffer: it grows
  if (before_waiting_) {
    pollfd input{fd_, POLLIN, 0};
    if (::poll(&input, 1, 0) == 0) before_waiting_();
  }
  for (;;) {
    const ssize_t got = ::read(fd_, buffer_.get() + end_, capacity_ - end_);
    if (got > 0) {
      took_in(static_cast<std::size_t>(got));
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      failed_ = true;
      error_ = errno;
    }
    at_eof_ = true;
    return false;
  }
}

std::optional<number_stream::read_room> number_stream::room_to_read(std::size_t want) {
  if (at_eof_ || stopped_ || want == 0) return std::nullopt;
  if (!by_position_checked_) {
    struct stat about {};
    by_position_ = ::fstat(fd_, &about) == 0 && S_ISREG(about.st_mode);
    by_position_checked_ = true;
  }
  if (!by_position_) return std::nullopt;
  const off_t offset = ::lseek(fd_, 0, SEEK_CUR);
  if (offset < 0) return std::nullopt;
  make_room(want);
  return read_room{fd_, buffer_.get() + end_, want, offset};
}

void number_stream::room_read(const read_room& room, std::size_t got) {
  took_in(got);
  ::lseek(fd_, room.offset + static_cast<off_t>(got), SEEK_SET);
}

// False at end of input.
bool number_stream::skip_white() {
  for (;;) {
    // A local index: stores through the char buffer could alias begin_ and be kept in memory.
    const char* const bytes = buffer_.get();
    std::size_t at = begin_;
    while (at < end_ && is_white(bytes[at])) ++at;
    begin_ = at;
    if (at < end_) return true;
    if (!fill()) return false;
  }
}

// White space after a number, as far as it has come in: a number at the end of what a pipe or a
// terminal gave so far is read without waiting for more.
void number_stream::skip_white_read_in() {
  const char* const bytes = buffer_.get();
  std::size_t at = begin_;
  while (at < end_ && is_white(bytes[at])) ++at;
  begin_ = at;
}

bool number_stream::stop(scan_status why) {
  stopped_ = true;
  stop_reason_ = why;
  return false;
}

// The token at begin_ must not run into the end of the bytes read so far, or its end would be
// misread ("1e" of "1e5" at a chunk's end): more is read until a byte that ends it follows in
// the buffer, or the input has ended.
bool number_stream::hold_whole_token() {
  while (begin_ >= ends_before_) {
    if (end_ - begin_ > longest_entry) return false;
    if (!fill()) break;
  }
  return true;
}

std::string_view number_stream::whole_entries(std::size_t want) {
  if (stopped_) return {};
  for (;;) {
    if (end_ - begin_ >= want || at_eof_) {
      const std::size_t cut = at_eof_ ? end_ : std::max(ends_before_, begin_);
      if (cut > begin_ || at_eof_) return {buffer_.get() + begin_, cut - begin_};
    }
    if (ends_before_ <= begin_ && end_ - begin_ > longest_entry) {
      stop(scan_status::not_a_number);
      return {};
    }
    if (!fill() && end_ == begin_) return {};
  }
}

bool number_stream::read_first_char(char& c) {
  if (begin_ == end_ && !fill()) return false;
  c = buffer_[begin_++];
  return true;
}

bool number_stream::read_real(float& value) {
  if (stopped_ || !skip_white()) return false;
  if (!hold_whole_token()) return stop(scan_status::not_a_number);
  // Up to the last byte that ends a token, when there is one: scanning a terminated text is faster.
  const std::size_t until = begin_ < ends_before_ ? ends_before_ : end_;
  const scanned<float> result = scan_real(std::string_view(buffer_.get() + begin_, until - begin_));
  if (result.status != scan_status::number) return stop(result.status);
  value = result.value;
  begin_ += result.consumed;
  skip_white_read_in();
  return true;
}

bool number_stream::read_int(int& value) {
  if (stopped_ || !skip_white()) return false;
  if (!hold_whole_token()) return stop(scan_status::not_a_number);
  const scanned<int> result = scan_int(std::string_view(buffer_.get() + begin_, end_ - begin_));
  if (result.status != scan_status::number) return stop(result.status);
  value = result.value;
  begin_ += result.consumed;
  return true;
}

}  // namespace synova
