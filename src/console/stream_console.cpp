// Input is read ahead in chunks into the console's own buffer, so a waiting-key test can read
// what it finds without losing it. End of input is remembered: it never comes back.
#include "console/stream_console.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "console/fatal.hpp"
#include "console/key_decode.hpp"
#include "engine/memory_shortage.hpp"

namespace synova {

namespace {

// A terminal sends all bytes of one key at once; an Escape with nothing behind it for this
// long was the Escape key itself.
constexpr int escape_pause_milliseconds = 50;

constexpr std::size_t read_chunk = 4096;

}  // namespace

stream_console::stream_console(int input, std::FILE* output, output_encoding& encoding, terminal* term)
    : input_(input),
      output_(output),
      encoding_(encoding),
      term_(term),
      utf8_keys_(encoding.kind() == encoding_kind::utf8) {}

bool stream_console::read_more() {
  if (at_end_) return false;
  char chunk[read_chunk];
  ssize_t count;
  do {
    count = ::read(input_, chunk, sizeof chunk);
  } while (count < 0 && errno == EINTR);
  // A read error (a terminal hung up gives EIO) is the end of input as well.
  if (count <= 0) {
    at_end_ = true;
    return false;
  }
  buffer_.append(chunk, static_cast<std::size_t>(count));
  return true;
}

bool stream_console::readable_within(int milliseconds) const {
  pollfd watched{input_, POLLIN, 0};
  return ::poll(&watched, 1, milliseconds) > 0;
}

int stream_console::read_key() {
  if (term_ != nullptr) term_->use_keys();
  flush();
  if (buffer_.empty() && !read_more()) quit_program();
  if (term_ == nullptr) {
    const int key = static_cast<unsigned char>(buffer_.front());
    buffer_.erase(0, 1);
    return key;
  }
  return take_terminal_key();
}

int stream_console::take_terminal_key() {
  decoded_key decoded = decode_key(buffer_, utf8_keys_, at_end_);
  while (decoded.used == 0) {
    const bool more = readable_within(escape_pause_milliseconds) && read_more();
    decoded = decode_key(buffer_, utf8_keys_, !more);
  }
  buffer_.erase(0, decoded.used);
  return decoded.key;
}

bool stream_console::key_waiting() {
  if (!buffer_.empty()) return true;
  if (at_end_ || !readable_within(0)) return false;
  return read_more();
}

// The mode is set before the prompt is flushed: an answer typed the moment the prompt shows
// is then echoed (lines) or seen without Enter (keys).
std::optional<std::string> stream_console::read_line() {
  if (term_ != nullptr) term_->use_lines();
  flush();
  std::string line;
  bool any_byte = false;
  holding("so long a line of input", [this, &line, &any_byte] {
    bool ended = false;
    while (!ended) {
      const std::size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        line.append(buffer_, 0, end);
        buffer_.erase(0, end + 1);
        any_byte = ended = true;
      } else {
        any_byte = any_byte || !buffer_.empty();
        line += buffer_;
        buffer_.clear();
        ended = !read_more();
      }
    }
  });
  if (term_ != nullptr && training_) term_->use_keys();
  if (!any_byte) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void stream_console::write(std::string_view text) {
  const std::string encoded = encoding_.encode(text);
  std::fwrite(encoded.data(), 1, encoded.size(), output_);
  check_output();
}

void stream_console::flush() {
  std::fflush(output_);
  check_output();
}

// With the reader of the output gone (EPIPE) no one is there to answer: the program ends as at
// the end of its input. Other write errors pass, as they did on the screen.
void stream_console::check_output() {
  if (!std::ferror(output_)) return;
  const bool reader_gone = errno == EPIPE;
  std::clearerr(output_);
  if (reader_gone) quit_program();
}

void stream_console::training_mode(bool on) {
  training_ = on;
  if (term_ == nullptr) return;
  if (on) {
    term_->use_keys();
  } else {
    term_->use_lines();
  }
}

}  // namespace synova
