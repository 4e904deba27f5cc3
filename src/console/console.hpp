// The console seam: keys, waiting-key test, whole lines and text output. The real console
// works on a terminal (non-canonical mode for keys and training, canonical for lines) and
// on pipes or files (one byte is one key); tests can put a scripted console in its place.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace synova {

// Key codes above 0xFF stand for keys that are not one byte: an escape sequence (arrow,
// function key) or a multi-byte character. None of them is a menu letter.
inline constexpr int key_sequence = 0x100;

// Menu letters are alike in either case: the key with a lower-case ASCII letter made upper case.
constexpr int upper_case_key(int key) { return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key; }

class console_io {
 public:
  virtual ~console_io() = default;
  // One key, without echo and without Enter. Ends the program (status 255) at end of input.
  virtual int read_key() = 0;
  // True when input is waiting, without consuming it; false at end of input.
  virtual bool key_waiting() = 0;
  // One whole line without its line end (LF or CR LF); nullopt at end of input before any
  // character of the line.
  virtual std::optional<std::string> read_line() = 0;
  // Program text in UTF-8, written in the encoding of the user's locale.
  virtual void write(std::string_view text) = 0;
  // Written output reaches the screen (done before every read).
  virtual void flush() = 0;
  // Training runs: on a terminal, keys are seen without Enter and without echo until
  // training_mode(false).
  virtual void training_mode(bool on) = 0;
};

// The console in use: the real one unless a test set another.
console_io& console();
void set_console(console_io* replacement);

// Sets up the real console: the locale's encoding, the terminal, restoring it on every way
// out (normal exit, fatal stop, SIGINT, SIGTERM, SIGHUP).
void start_console();

// printf-style output through console().write.
void print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A line where a file name is needed: end of input ends the program with status 255.
std::string read_name_line();

}  // namespace synova
