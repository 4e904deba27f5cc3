// Writing the training log; the numbers are formatted as the results files' are, whatever the
// locale.
#include "training/pass_log.hpp"

#include <cmath>

#include "files/number_format.hpp"

namespace synova {

pass_log::~pass_log() { close(); }

bool pass_log::open(const std::string& path) {
  // Writes out the pass held for an earlier file, before failed_ is cleared for the new one.
  close();
  failed_ = false;
  file_ = std::fopen(path.c_str(), "w");
  return file_ != nullptr;
}

void pass_log::start_section() {
  // The held pass belongs to the section before, so it must be written ahead of the new header.
  end_stretch();
  if (file_ != nullptr && std::fputs("pass,max_error\n", file_) < 0) failed_ = true;
  next_written_ = 1;
  held_pass_ = 0;
}

void pass_log::write_line(long pass, float max_error) {
  // Any written pass supersedes the held one, which is dropped if it was an earlier pass.
  held_pass_ = 0;
  if (pass < every_pass_up_to) {
    next_written_ = pass + 1;
  } else {
    // After pass 1000 comes ceil(1002.5) = 1003, then ceil(1005.5075) = 1006.
    const double spaced = std::ceil(static_cast<double>(pass) * spacing_ratio);
    // The bound keeps the cast within a 64-bit long.
    next_written_ = spaced < 9.0e18 ? static_cast<long>(spaced) : pass + 1;
  }
  if (file_ == nullptr) return;
  std::string line = std::to_string(pass);
  line += ',';
  append_fixed6(line, static_cast<double>(max_error));
  line += '\n';
  if (std::fputs(line.c_str(), file_) < 0) failed_ = true;
}

void pass_log::end_stretch() {
  // Writing clears the held pass, so a second call adds no line.
  if (held_pass_ != 0) write_line(held_pass_, held_error_);
}

void pass_log::flush() {
  if (file_ != nullptr && std::fflush(file_) != 0) failed_ = true;
}

bool pass_log::close() {
  if (file_ == nullptr) return !failed_;
  end_stretch();
  // Closing flushes the buffer, so a failed write may show only here.
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  return !failed_;
}

}  // namespace synova
