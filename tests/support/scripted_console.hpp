// A console for unit tests: keys and lines come from a script, output is collected.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <utility>

#include "console/console.hpp"

namespace synova::test {

class scripted_console : public console_io {
 public:
  // input: the bytes the user types; a key takes one byte, a line runs to '\n'.
  explicit scripted_console(std::string input = {}) : input_(std::move(input)) { set_console(this); }
  ~scripted_console() override { set_console(nullptr); }

  int read_key() override;
  bool key_waiting() override { return position_ < input_.size(); }
  std::optional<std::string> read_line() override;
  void write(std::string_view text) override { output_.append(text); }
  void flush() override {}
  void training_mode(bool) override {}

  void type(std::string_view more) { input_.append(more); }
  const std::string& output() const { return output_; }
  std::string take_output() { return std::exchange(output_, {}); }

 private:
  std::string input_;
  std::size_t position_ = 0;
  std::string output_;
};

}  // namespace synova::test
