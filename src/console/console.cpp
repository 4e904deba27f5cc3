// The console in use, and the setup of the real one: locale, output buffering, the terminal
// and its restoration on every way out.
#include "console/console.hpp"

#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdarg>
#include <cstdio>

#include "console/encoding.hpp"
#include "console/fatal.hpp"
#include "console/stream_console.hpp"
#include "console/terminal.hpp"
#include "files/safe_save.hpp"

namespace synova {

namespace {

console_io* replacement = nullptr;

// Built on first use, after start_console has set the locale whose encoding it takes.
struct real_console {
  terminal keyboard{STDIN_FILENO};
  output_encoding encoding{nl_langinfo(CODESET)};
  stream_console io{STDIN_FILENO, stdout, encoding, keyboard.is_terminal() ? &keyboard : nullptr};
};

real_console& the_real_console() {
  static real_console instance;
  return instance;
}

void restore_keyboard() { the_real_console().keyboard.restore(); }

}  // namespace

console_io& console() { return replacement != nullptr ? *replacement : the_real_console().io; }

void set_console(console_io* console_replacement) { replacement = console_replacement; }

void start_console() {
  std::setlocale(LC_ALL, "");
  // Numbers are written and read with '.', whatever the user's locale.
  std::setlocale(LC_NUMERIC, "C");
  // Output reaches the screen when input is asked for and when the program ends, whole.
  std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
  clear_float_faults();
  real_console& real = the_real_console();
  // A signal must not leave a save's temporary file behind, on a terminal or not.
  end_cleanly_on_signals(real.keyboard, remove_pending_temporary);
  // A reader of the output that has gone is met as a failed write, and the console then ends
  // the program as at the end of its input.
  std::signal(SIGPIPE, SIG_IGN);
  if (real.keyboard.is_terminal()) set_exit_hook(restore_keyboard);
}

void print(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list measuring;
  va_copy(measuring, args);
  const int length = std::vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  if (length > 0) {
    std::string text(static_cast<std::size_t>(length), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    console().write(text);
  }
  va_end(args);
}

std::string read_name_line() {
  std::optional<std::string> line = console().read_line();
  if (!line) quit_program();
  return *line;
}

}  // namespace synova
