// The staged console's keyboard: steps revealed as the program reads or tests for a key.
#include "support/staged_console.hpp"

#include "console/fatal.hpp"

namespace synova::test {

namespace {

constexpr std::string_view training_menu_head = "\n\n****** Network is currently training ******";

}  // namespace

int staged_console::read_key() {
  if (!ready_to_read()) quit_program();
  const int code = typed_.front();
  typed_.pop_front();
  return code;
}

// Only the front step is tested, and one without a condition is left alone: an answer is never
// taken for a key pressed in training, and it holds back the keys queued behind it.
bool staged_console::key_waiting() {
  if (!training_) ++polls_in_line_mode_;
  if (typed_.empty() && !steps_.empty() && steps_.front().ready && steps_.front().ready()) reveal();
  return !typed_.empty();
}

// Reveals one step at most, so an answer without '\n' still ends as a line of its own; codes after
// a '\n' stay typed for the next read.
std::optional<std::string> staged_console::read_line() {
  if (training_) ++lines_in_training_mode_;
  if (!ready_to_read()) return std::nullopt;
  std::string line;
  while (!typed_.empty()) {
    const int code = typed_.front();
    typed_.pop_front();
    if (code == '\n') break;
    line.push_back(static_cast<char>(code));
  }
  return line;
}

void staged_console::write(std::string_view text) {
  if (!training_ && text.starts_with(training_menu_head)) ++menus_in_line_mode_;
  output_.append(text);
}

std::vector<int> staged_console::codes(const std::string& text) {
  std::vector<int> keys;
  // Through unsigned char a byte above 127 stays positive: \xC2 gives 194 wherever char is signed
  // too.
  for (char c : text) keys.push_back(static_cast<unsigned char>(c));
  return keys;
}

bool staged_console::ready_to_read() {
  if (typed_.empty() && !steps_.empty()) reveal();
  return !typed_.empty();
}

// Needs a step in the queue, which both callers check first.
void staged_console::reveal() {
  typed_.insert(typed_.end(), steps_.front().keys.begin(), steps_.front().keys.end());
  steps_.pop_front();
}

}  // namespace synova::test
