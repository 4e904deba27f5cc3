// Output that the console tests read back: a temporary file read through its descriptor, so
// that what it shows is what has been flushed, not what waits in the stream's buffer.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

namespace synova::test {

class output_file {
 public:
  output_file() : file_(std::tmpfile()) { std::setvbuf(file_, nullptr, _IOFBF, 1 << 16); }
  ~output_file() { std::fclose(file_); }
  std::FILE* stream() const { return file_; }
  std::string flushed() const {
    std::string bytes;
    char chunk[4096];
    off_t offset = 0;
    ssize_t count;
    while ((count = pread(fileno(file_), chunk, sizeof chunk, offset)) > 0) {
      bytes.append(chunk, static_cast<std::size_t>(count));
      offset += count;
    }
    return bytes;
  }

 private:
  std::FILE* file_;
};

}  // namespace synova::test
