// Whole-line input of numbers at the keyboard: the number at the start of the line is taken,
// the rest of the line is ignored; text that is no number gets the retry message.
#include "console/number_input.hpp"

#include <optional>
#include <string>

#include "console/console.hpp"
#include "files/number_scan.hpp"

namespace synova {

namespace {

enum class lone_sign { keeps_value, asks_again };

template <typename T, typename Scan>
void read_number(T* x, Scan scan, lone_sign sign_rule) {
  for (;;) {
    const std::optional<std::string> line = console().read_line();
    if (!line) return;
    const auto result = scan(*line);
    switch (result.status) {
      case scan_status::number:
        *x = result.value;
        return;
      case scan_status::end:
        return;
      case scan_status::sign_only:
        if (sign_rule == lone_sign::keeps_value) return;
        break;
      case scan_status::not_a_number:
      case scan_status::out_of_range:
        break;
    }
    // The answer's Enter has already moved to a new line, and the prompt is not repeated.
    console().write(retry_message);
  }
}

}  // namespace

void readint(int* x) { read_number(x, scan_int, lone_sign::keeps_value); }

void readreal(float* x) { read_number(x, scan_real, lone_sign::asks_again); }

}  // namespace synova
