// A console for the training run's unit tests, whose user answers only when the program reads
// and presses a key in training only once the run has reached a given point; it counts lines read
// in training mode, keyboard tests outside it, and training menus shown before it.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.hpp"

namespace synova::test {

// Keys and lines typed only when wanted. An answer is typed when the program reads and
// nothing typed is left; a training key is typed when a keyboard test finds `ready` true.
class staged_console : public console_io {
 public:
  staged_console() { set_console(this); }
  ~staged_console() override { set_console(nullptr); }
  staged_console(const staged_console&) = delete;
  staged_console& operator=(const staged_console&) = delete;

  void answer(const std::string& text) { steps_.push_back({codes(text), nullptr}); }
  void answer_key(int code) { steps_.push_back({{code}, nullptr}); }
  void key_when(const std::string& text, std::function<bool()> ready) {
    steps_.push_back({codes(text), std::move(ready)});
  }

  int read_key() override;
  bool key_waiting() override;
  std::optional<std::string> read_line() override;
  void write(std::string_view text) override;
  void flush() override {}
  void training_mode(bool on) override { training_ = on; }

  const std::string& output() const { return output_; }
  bool all_used() const { return steps_.empty() && typed_.empty(); }
  int lines_in_training_mode() const { return lines_in_training_mode_; }
  int polls_in_line_mode() const { return polls_in_line_mode_; }
  int menus_in_line_mode() const { return menus_in_line_mode_; }

 private:
  struct step {
    std::vector<int> keys;
    std::function<bool()> ready;  // null: typed when the program waits for it
  };

  static std::vector<int> codes(const std::string& text);

  // The program is waiting: the next step is typed, whatever it was meant for.
  bool ready_to_read();
  void reveal();

  std::deque<step> steps_;
  std::deque<int> typed_;
  std::string output_;
  bool training_ = false;
  int lines_in_training_mode_ = 0;
  int polls_in_line_mode_ = 0;
  int menus_in_line_mode_ = 0;
};

}  // namespace synova::test
