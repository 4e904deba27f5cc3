// The fuzz input as keys and lines.
#include "fuzz/fuzz_console.hpp"

#include "console/fatal.hpp"

namespace synova::fuzz {

fuzz_console::fuzz_console(std::string input) : input_(std::move(input)) { set_console(this); }

// Leaves no console installed instead of restoring an earlier one, so lifetimes must not overlap.
fuzz_console::~fuzz_console() { set_console(nullptr); }

int fuzz_console::read_key() {
  if (before_input != nullptr) before_input();
  polls_ = 0;
  if (at_end()) quit_program();
  // The cast keeps high bytes positive: 0xFF is returned as 255, not -1.
  return static_cast<unsigned char>(input_[position_++]);
}

bool fuzz_console::key_waiting() {
  if (at_end()) return true;
  // After a read, the first poll gives false, the second true.
  return ++polls_ >= polls_per_key;
}

std::optional<std::string> fuzz_console::read_line() {
  if (before_input != nullptr) before_input();
  polls_ = 0;
  if (at_end()) return std::nullopt;
  const std::size_t end = input_.find('\n', position_);
  std::string line = input_.substr(position_, end == std::string::npos ? std::string::npos : end - position_);
  // For "a\nb" the position goes to 2, then 3.
  position_ = end == std::string::npos ? input_.size() : end + 1;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void fuzz_console::write(std::string_view text) {
  // Checked before appending, so one write can still overshoot the limit.
  if (output_.size() > output_limit) output_.erase(0, output_.size() / 2);
  output_.append(text);
}

}  // namespace synova::fuzz
