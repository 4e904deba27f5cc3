// Runs the built program (SYNOVA_BINARY) as a child process, on pipes or on a
// pseudo-terminal, and talks to it. Every wait has a deadline: a missed one fails the test
// with the output seen so far, kills the program, and never hangs.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace synova::test {

inline constexpr std::chrono::milliseconds default_timeout{10000};

// Variables set in the program's environment on top of the test's own. LC_ALL is C.UTF-8
// unless given here, so that the output bytes are known.
using env_overrides = std::map<std::string, std::string>;

// Arguments after the program's name; none runs the interactive program.
using program_args = std::vector<std::string>;

// Limits the program starts under (setrlimit), as `ulimit -v` and `ulimit -f` set them.
struct resource_limits {
  rlim_t address_space = RLIM_INFINITY;  // bytes
  rlim_t file_size = RLIM_INFINITY;      // bytes
};

// AddressSanitizer reserves terabytes of address space at start: a program built with it cannot
// run under an address-space limit at all.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool address_sanitizer_build = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool address_sanitizer_build = true;
#else
inline constexpr bool address_sanitizer_build = false;
#endif
#else
inline constexpr bool address_sanitizer_build = false;
#endif

struct program_result {
  std::string output;      // pipes: all of standard output; terminal: all it showed, echo included
  std::string errors;      // pipes: all of standard error; terminal: empty (it shares the terminal)
  int exit_status = -1;    // the exit status, or -1 when a signal ended the program
  int signal = 0;          // the signal that ended it, or 0
  bool timed_out = false;  // it was killed at the deadline (and the test has failed)
  // The kernel's peak resident memory of the program (ru_maxrss), in KiB; 0 when it was killed
  // at the deadline. The test's own resident memory at the fork counts too: the child had it
  // until it started the program.
  long peak_resident_kb = 0;
};

// Runs the program in cwd with input on a pipe, then end of input; waits for it to end.
program_result run_on_pipes(std::string_view input, const std::filesystem::path& cwd,
                            const env_overrides& env = {},
                            std::chrono::milliseconds timeout = default_timeout, const program_args& args = {});

// Runs the program with these arguments in cwd, input on a pipe, then end of input.
program_result run_command(const program_args& args, const std::filesystem::path& cwd, std::string_view input = {},
                           std::chrono::milliseconds timeout = default_timeout);

// A running program and the test's side of its input and output.
class program_session {
 public:
  virtual ~program_session();  // kills the program if it still runs
  program_session(const program_session&) = delete;
  program_session& operator=(const program_session&) = delete;

  // Writes the bytes to the program's input. False when it no longer takes input (it has
  // ended or closed its input); fails the test when it takes nothing for the whole timeout.
  bool send(std::string_view bytes, std::chrono::milliseconds timeout = default_timeout);

  // Waits until text appears in the output after the point the last expect reached, and moves
  // that point past it. Fails the test, with the unmatched output, and gives false when the
  // program ends or the timeout passes first. Use as ASSERT_TRUE(session.expect("..."));
  bool expect(std::string_view text, std::chrono::milliseconds timeout = default_timeout);

  // Collects output for the whole duration (or until the program has ended and said all).
  void collect_for(std::chrono::milliseconds duration);

  // The output after the point the last expect reached.
  std::string_view unmatched() const { return std::string_view(output_).substr(cursor_); }
  // All output so far.
  const std::string& transcript() const { return output_; }

  // To the program (a job session sends it to its job).
  virtual void send_signal(int signal_number);

  // Waits for the program to end; its status and all its output. At the timeout, fails the
  // test and kills it (timed_out). Called again, gives the same result.
  program_result wait_exit(std::chrono::milliseconds timeout = default_timeout);

  pid_t pid() const { return pid_; }
  bool ended() const { return reaped_; }

 protected:
  program_session() = default;
  // Forks and execs the program; child_setup runs in the child before exec (descriptors),
  // then the limits are set (and no core file is made, whatever signal the test sends).
  void launch(const std::filesystem::path& cwd, const env_overrides& env, void (*child_setup)(void*),
              void* setup_data, const program_args& args = {}, const resource_limits& limits = {});

  int input_fd_ = -1;   // the test writes the program's input here
  int output_fd_ = -1;  // and reads its output here
  int errors_fd_ = -1;  // and its standard error here (pipes only)
  bool pipes_ = true;   // output ends with end of file (a terminal's master never does)

 private:
  void pump(std::chrono::milliseconds longest_wait, bool writing = false);
  void read_available(int& fd, std::string& into);
  void check_ended();
  void drain_after_end();
  bool said_all() const;

  pid_t pid_ = -1;
  bool reaped_ = false;
  bool drained_ = false;
  int wait_status_ = 0;
  long peak_resident_kb_ = 0;
  bool timed_out_ = false;
  std::string output_;
  std::string errors_;
  std::size_t cursor_ = 0;
};

// The program with its standard input, output and error on three pipes.
class pipe_session : public program_session {
 public:
  explicit pipe_session(const std::filesystem::path& cwd, const env_overrides& env = {},
                        const program_args& args = {}, const resource_limits& limits = {});
  // End of input for the program.
  void close_input();
  // The reader of the program's output goes away: its next write fails (EPIPE or SIGPIPE).
  void close_output();
};

// The program on a new pseudo-terminal (80 x 25, the system's default settings) as its
// controlling terminal; standard error goes to the terminal too. The test keeps its own
// descriptor on the terminal, so its settings can be read while and after the program runs.
class pty_session : public program_session {
 public:
  explicit pty_session(const std::filesystem::path& cwd, const env_overrides& env = {},
                       const program_args& args = {}, const resource_limits& limits = {});
  ~pty_session() override;

  // The terminal's settings just before the program started.
  const termios& settings_before() const { return before_; }
  // The terminal's settings now (still readable after the program has ended).
  termios settings_now() const;

 private:
  int terminal_fd_ = -1;
  termios before_{};
};

// Output as a terminal shows it with its default settings: every LF becomes CR LF.
std::string on_terminal(std::string_view text);

// Bytes with control and non-ASCII bytes spelt out (\n, \r, \x1b...), for failure messages.
std::string printable(std::string_view bytes);

// Success when both settings have the same flags and control characters; otherwise a
// message naming the local-mode flags and VMIN/VTIME of each.
::testing::AssertionResult same_terminal_settings(const termios& expected, const termios& actual);

}  // namespace synova::test
