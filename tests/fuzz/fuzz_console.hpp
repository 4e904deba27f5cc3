// A console whose input is the fuzz input: a key takes one byte, a line runs to '\n', the end
// of the bytes is the end of input. Output is collected.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.hpp"

namespace synova::fuzz {

class fuzz_console : public console_io {
 public:
  // Installed as the console in use while it lives.
  explicit fuzz_console(std::string input);
  ~fuzz_console() override;
  fuzz_console(const fuzz_console&) = delete;
  fuzz_console& operator=(const fuzz_console&) = delete;

  int read_key() override;
  // A key is seen as pressed after a few polls: training runs a few slices between keys.
  // At the end of input it is seen at once, so that the next key read ends the run.
  bool key_waiting() override;
  std::optional<std::string> read_line() override;
  void write(std::string_view text) override;
  void flush() override {}
  void training_mode(bool) override {}

  const std::string& output() const { return output_; }
  bool at_end() const { return position_ >= input_.size(); }

  // Called before every key and line is handed out; may end the run by throwing.
  void (*before_input)() = nullptr;

 private:
  static constexpr int polls_per_key = 2;
  static constexpr std::size_t output_limit = 1 << 16;  // older output is dropped beyond this

  std::string input_;
  std::size_t position_ = 0;
  int polls_ = 0;
  std::string output_;
};

}  // namespace synova::fuzz
