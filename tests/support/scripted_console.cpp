/*
 * Plays a fixed script to the program through one position that keys and lines both advance. At
 * the script's end a key read calls quit_program, while a line read gives nullopt.
 */
#include "support/scripted_console.hpp"

#include "console/fatal.hpp"

namespace synova::test {

int scripted_console::read_key() {
  if (position_ >= input_.size()) quit_program();
  return static_cast<unsigned char>(input_[position_++]);
}

std::optional<std::string> scripted_console::read_line() {
  if (position_ >= input_.size()) return std::nullopt;
  const std::size_t end = input_.find('\n', position_);
  std::string line = input_.substr(position_, end == std::string::npos ? std::string::npos : end - position_);
  // Steps over the '\n'; a last line without one uses up the script.
  position_ = end == std::string::npos ? input_.size() : end + 1;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace synova::test
