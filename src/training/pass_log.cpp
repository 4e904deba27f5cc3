// Writing the training log; the numbers are formatted as the results files' are, whatever the
// locale.
#include "training/pass_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <string_view>

#include "files/number_format.hpp"
#include "files/save_target.hpp"
#include "files/whole_write.hpp"
#include "training/measure_text.hpp"

namespace synova {

namespace {

// Lines held beyond this much are written at once, whatever the clock.
constexpr std::size_t held_at_most = 64 * 1024;

}  // namespace

std::size_t page_piece_end(std::string_view text, std::size_t from, long long offset) {
  const auto room = static_cast<std::size_t>(file_page_bytes - offset % file_page_bytes);
  if (text.size() - from <= room) return text.size();
  const std::size_t last_end = text.rfind('\n', from + room - 1);
  if (last_end != std::string_view::npos && last_end >= from) return last_end + 1;
  const std::size_t next_end = text.find('\n', from + room);
  return next_end == std::string_view::npos ? text.size() : next_end + 1;
}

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

void pass_log::start_section(bool held_out) {
  end_stretch();
  held_out_columns_ = held_out;
  if (fd_ >= 0)
    held_ += held_out ? "pass,max_error,mse,within,val_max_error,val_mse,val_within\n" : "pass,max_error,mse,within\n";
  write_held();
  next_written_ = 1;
  held_line_.pass = 0;
  held_best_.pass = 0;
}

// A pass the spacing writes, after the best held-out pass before it that was thinned out.
void pass_log::write_spaced(line l) {
  if (held_best_.pass != 0 && held_best_.pass < l.pass) write_line(held_best_);
  held_best_.pass = 0;
  held_line_.pass = 0;
  if (l.pass < every_pass_up_to) {
    next_written_ = l.pass + 1;
  } else {
    const double spaced = std::ceil(static_cast<double>(l.pass) * spacing_ratio);
    next_written_ = spaced < 9.0e18 ? static_cast<long>(spaced) : l.pass + 1;
  }
  write_line(l);
}

namespace {

void append_measures(std::string& text, const pass_measures& m) {
  text += ',';
  append_fixed6(text, static_cast<double>(m.max_error));
  text += ',';
  append_exact(text, m.mse);
  text += ',';
  text += std::to_string(m.within);
}

}  // namespace

void pass_log::write_line(const line& l) {
  if (fd_ < 0 || failed_) return;
  held_ += std::to_string(l.pass);
  append_measures(held_, l.training);
  if (held_out_columns_) append_measures(held_, l.held_out);
  held_ += '\n';
  if (held_.size() >= held_at_most) write_held();
}

// A reader of a regular file sees its size grow page by page while a write is copied in, so a
// write that crossed a page boundary inside a line would show that line torn. The lines go in
// pieces that each end at a line end and stay within one page where the lines allow: only a line
// that itself straddles a boundary can be seen part written, and only while it is copied.
void pass_log::write_held() {
  if (fd_ < 0 || failed_ || held_.empty()) {
    held_.clear();
    return;
  }
  off_t at = cut_back_ ? ::lseek(fd_, 0, SEEK_CUR) : -1;
  const std::string_view text(held_);
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t to = at >= 0 ? page_piece_end(text, from, at) : text.size();
    std::size_t written = 0;
    if (!write_whole(fd_, text.data() + from, to - from, written)) {
      failed_ = true;
      error_ = errno;
      // What went of the last line is taken back, so that the file ends with a whole line.
      if (at >= 0 && written > 0) {
        const std::size_t last_end = text.rfind('\n', from + written - 1);
        const std::size_t whole = last_end == std::string_view::npos || last_end < from ? 0 : last_end + 1 - from;
        [[maybe_unused]] const int cut = ::ftruncate(fd_, at + static_cast<off_t>(whole));
      }
      break;
    }
    if (at >= 0) at += static_cast<off_t>(to - from);
    from = to;
  }
  held_.clear();
}

void pass_log::end_stretch() {
  if (held_line_.pass != 0) write_spaced(held_line_);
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
