// The real console: keys and lines from a file descriptor through the program's own input
// buffer, text to a stdio stream in the locale's encoding. On a terminal it switches between
// key mode and line mode and decodes whole keys; elsewhere one byte is one key.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.hpp"
#include "console/encoding.hpp"
#include "console/terminal.hpp"

namespace synova {

class stream_console : public console_io {
 public:
  // input: read for keys and lines. output: where text goes, through encoding.
  // term: the terminal behind input, or nullptr when input is a pipe or a file.
  stream_console(int input, std::FILE* output, output_encoding& encoding, terminal* term);

  int read_key() override;
  bool key_waiting() override;
  std::optional<std::string> read_line() override;
  void write(std::string_view text) override;
  void flush() override;
  void training_mode(bool on) override;

 private:
  bool read_more();
  void check_output();
  bool readable_within(int milliseconds) const;
  int take_terminal_key();

  int input_;
  std::FILE* output_;
  output_encoding& encoding_;
  terminal* term_;
  bool utf8_keys_;
  bool training_ = false;
  bool at_end_ = false;
  std::string buffer_;  // bytes read but not yet taken, oldest first
};

}  // namespace synova
