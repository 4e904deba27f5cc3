// What the fuzz targets share: input bytes as a file, runs of program code that may end the
// program (caught instead of exiting), and the program's process-wide state put back between runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace synova::fuzz {

// The bytes as an anonymous file in memory, at offset 0, closed with the holder. path() opens
// it afresh by name, as a file named at a prompt would be.
class memory_file {
 public:
  explicit memory_file(std::string_view bytes);
  ~memory_file();
  memory_file(const memory_file&) = delete;
  memory_file& operator=(const memory_file&) = delete;

  int fd() const { return fd_; }
  std::string path() const;

 private:
  int fd_ = -1;
};

// Runs body; true when it returned, false when the program would have ended there (Q, end of
// input, a fatal stop): the exit is turned into an exception that unwinds back to here.
bool run_until_exit(void (*body)(void*), void* context);

template <typename F>
bool run_until_exit(F&& body) {
  return run_until_exit([](void* f) { (*static_cast<F*>(f))(); }, &body);
}

// Thrown where the program would end; what the harness's own limits throw too.
struct program_ended {};

// What the program has written straight to standard output since the last call: its fatal
// reports, which bypass the console. Standard output is a file in memory from the first call on.
std::string take_stdout();

// No network, no training set, counters at 0, no file being written, no floating-point flag.
void reset_program_state();

// Stops the target with a message on standard error: libFuzzer records the input as a finding.
[[noreturn]] void finding(const std::string& what);

}  // namespace synova::fuzz
