// Writing the training log; the numbers are formatted as the results files' are, whatever the
// locale.
#include "training/pass_log.hpp"

#include <cmath>

#include "files/number_format.hpp"
#include "training/measure_text.hpp"

namespace synova {

pass_log::~pass_log() { close(); }

bool pass_log::open(const std::string& path) {
  close();
  failed_ = false;
  file_ = std::fopen(path.c_str(), "w");
  return file_ != nullptr;
}

void pass_log::start_section(bool held_out) {
  end_stretch();
  held_out_columns_ = held_out;
  const char* header =
      held_out ? "pass,max_error,mse,within,val_max_error,val_mse,val_within\n" : "pass,max_error,mse,within\n";
  if (file_ != nullptr && std::fputs(header, file_) < 0) failed_ = true;
  next_written_ = 1;
  held_.pass = 0;
  held_best_.pass = 0;
}

// A pass the spacing writes, after the best held-out pass before it that was thinned out.
void pass_log::write_spaced(line l) {
  if (held_best_.pass != 0 && held_best_.pass < l.pass) write_line(held_best_);
  held_best_.pass = 0;
  held_.pass = 0;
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
  if (file_ == nullptr) return;
  std::string text = std::to_string(l.pass);
  append_measures(text, l.training);
  if (held_out_columns_) append_measures(text, l.held_out);
  text += '\n';
  if (std::fputs(text.c_str(), file_) < 0) failed_ = true;
}

void pass_log::end_stretch() {
  if (held_.pass != 0) write_spaced(held_);
}

void pass_log::flush() {
  if (file_ != nullptr && std::fflush(file_) != 0) failed_ = true;
}

bool pass_log::close() {
  if (file_ == nullptr) return !failed_;
  end_stretch();
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  return !failed_;
}

}  // namespace synova
