// Child processes for end-to-end tests. The test side is single-threaded: every wait polls
// the program's output (so a program blocked on writing never stalls the test) and checks
// for its end in short slices until its deadline.
#include "support/e2e.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

extern char** environ;

namespace synova::test {

namespace {

using clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds slice{10};
// A terminal may hand over the last bytes a moment after the program has ended.
constexpr milliseconds terminal_quiet{30};
// Output that still arrives this long after the end (a descendant holding the pipe) is not waited for.
constexpr milliseconds pipe_drain_limit{2000};

milliseconds until(clock::time_point deadline) {
  return std::max(milliseconds{0}, std::chrono::duration_cast<milliseconds>(deadline - clock::now()));
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

void set_close_on_exec(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Writing to a program that has ended must give EPIPE, not end the test.
void ignore_broken_pipes() {
  static const bool ignored = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)ignored;
}

std::vector<std::string> program_environment(const env_overrides& overrides) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    variables[std::string(text.substr(0, equals))] = std::string(text.substr(equals + 1));
  }
  variables["LC_ALL"] = "C.UTF-8";
  for (const auto& [name, value] : overrides) variables[name] = value;
  std::vector<std::string> entries;
  for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
  return entries;
}

[[noreturn]] void child_fail(const char* what) {
  const int error = errno;
  const char* reason = std::strerror(error);
  (void)!::write(STDERR_FILENO, what, std::strlen(what));
  (void)!::write(STDERR_FILENO, ": ", 2);
  (void)!::write(STDERR_FILENO, reason, std::strlen(reason));
  (void)!::write(STDERR_FILENO, "\n", 1);
  ::_exit(127);
}

// In the child: a limit that is not infinite, soft and hard.
template <typename Resource>
void set_limit(Resource resource, rlim_t value) {
  const rlimit both{value, value};
  if (value != RLIM_INFINITY && ::setrlimit(resource, &both) != 0) child_fail("setrlimit");
}

struct pipe_ends {
  int input;
  int output;
  int errors;
};

void connect_pipes(void* data) {
  const auto* ends = static_cast<const pipe_ends*>(data);
  if (::dup2(ends->input, STDIN_FILENO) < 0 || ::dup2(ends->output, STDOUT_FILENO) < 0 ||
      ::dup2(ends->errors, STDERR_FILENO) < 0) {
    child_fail("dup2");
  }
}

void connect_terminal(void* data) {
  if (::login_tty(*static_cast<const int*>(data)) != 0) child_fail("login_tty");
}

std::string describe(const termios& settings) {
  struct flag_name {
    tcflag_t flag;
    const char* name;
  };
  static const flag_name local_flags[] = {{ICANON, "ICANON"}, {ECHO, "ECHO"},     {ECHOE, "ECHOE"},
                                          {ECHOK, "ECHOK"},   {ECHONL, "ECHONL"}, {ISIG, "ISIG"},
                                          {IEXTEN, "IEXTEN"}};
  std::string text = "lflag";
  for (const flag_name& f : local_flags) {
    if ((settings.c_lflag & f.flag) != 0) text += std::string(" ") + f.name;
  }
  char numbers[128];
  std::snprintf(numbers, sizeof numbers, " (0%o) iflag 0%o oflag 0%o cflag 0%o VMIN=%d VTIME=%d",
                static_cast<unsigned>(settings.c_lflag), static_cast<unsigned>(settings.c_iflag),
                static_cast<unsigned>(settings.c_oflag), static_cast<unsigned>(settings.c_cflag),
                settings.c_cc[VMIN], settings.c_cc[VTIME]);
  return text + numbers;
}

}  // namespace

program_session::~program_session() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &wait_status_, 0);
  }
  if (input_fd_ != output_fd_) close_fd(input_fd_);
  close_fd(output_fd_);
  close_fd(errors_fd_);
}

void program_session::launch(const std::filesystem::path& cwd, const env_overrides& env,
                             void (*child_setup)(void*), void* setup_data, const program_args& args,
                             const resource_limits& limits) {
  ignore_broken_pipes();
  // Everything the child needs is made before the fork: it only calls system calls after it.
  const std::vector<std::string> environment = program_environment(env);
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  const std::string directory = cwd.string();
  static char binary[] = SYNOVA_BINARY;
  std::vector<char*> argv{binary};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  std::fflush(nullptr);
  pid_ = ::fork();
  if (pid_ < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    reaped_ = drained_ = true;
    return;
  }
  if (pid_ == 0) {
    child_setup(setup_data);
    set_limit(RLIMIT_AS, limits.address_space);
    set_limit(RLIMIT_FSIZE, limits.file_size);
    set_limit(RLIMIT_CORE, 0);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGTSTP}) {
      std::signal(signal_number, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::chdir(directory.c_str()) != 0) child_fail("chdir");
    ::execve(binary, argv.data(), envp.data());
    child_fail("execve " SYNOVA_BINARY);
  }
}

void program_session::read_available(int& fd, std::string& into) {
  char chunk[4096];
  while (fd >= 0) {
    const ssize_t count = ::read(fd, chunk, sizeof chunk);
    if (count > 0) {
      into.append(chunk, static_cast<std::size_t>(count));
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && errno == EAGAIN) return;
    // End of file, or EIO from a terminal whose other side is gone.
    if (fd == input_fd_) input_fd_ = -1;
    close_fd(fd);
  }
}

void program_session::pump(milliseconds longest_wait, bool writing) {
  pollfd watched[3];
  nfds_t count = 0;
  // A writer waits for room in the input as well, so that large inputs go at the pipe's pace.
  if (writing && input_fd_ >= 0) watched[count++] = {input_fd_, POLLOUT, 0};
  if (output_fd_ >= 0) watched[count++] = {output_fd_, POLLIN, 0};
  if (errors_fd_ >= 0) watched[count++] = {errors_fd_, POLLIN, 0};
  const int wait = static_cast<int>(std::min(longest_wait, slice).count());
  if (count == 0) {
    ::poll(nullptr, 0, wait);
  } else {
    ::poll(watched, count, wait);
  }
  read_available(output_fd_, output_);
  read_available(errors_fd_, errors_);
  check_ended();
}

void program_session::check_ended() {
  if (reaped_ || pid_ <= 0) return;
  rusage usage{};
  if (::wait4(pid_, &wait_status_, WNOHANG, &usage) != pid_) return;
  reaped_ = true;
  peak_resident_kb_ = usage.ru_maxrss;
  drain_after_end();
}

void program_session::drain_after_end() {
  const clock::time_point limit = clock::now() + (pipes_ ? pipe_drain_limit : terminal_quiet);
  while (clock::now() < limit && (output_fd_ >= 0 || errors_fd_ >= 0)) {
    pollfd watched[2];
    nfds_t count = 0;
    if (output_fd_ >= 0) watched[count++] = {output_fd_, POLLIN, 0};
    if (errors_fd_ >= 0) watched[count++] = {errors_fd_, POLLIN, 0};
    const int ready = ::poll(watched, count, static_cast<int>(until(limit).count()));
    read_available(output_fd_, output_);
    read_available(errors_fd_, errors_);
    if (ready == 0) break;
  }
  drained_ = true;
}

bool program_session::said_all() const { return reaped_ && drained_; }

bool program_session::send(std::string_view bytes, milliseconds timeout) {
  std::size_t done = 0;
  clock::time_point deadline = clock::now() + timeout;
  while (done < bytes.size()) {
    if (input_fd_ < 0 || reaped_) return false;
    const ssize_t count = ::write(input_fd_, bytes.data() + done, bytes.size() - done);
    if (count > 0) {
      done += static_cast<std::size_t>(count);
      deadline = clock::now() + timeout;
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && errno == EPIPE) return false;
    if (count < 0 && errno != EAGAIN) {
      ADD_FAILURE() << "writing to the program: " << std::strerror(errno);
      return false;
    }
    if (clock::now() >= deadline) {
      ADD_FAILURE() << "the program took no input for " << timeout.count() << " ms; " << bytes.size() - done
                    << " bytes left of " << printable(bytes) << "\noutput after the last match: "
                    << printable(unmatched());
      return false;
    }
    pump(slice, true);
  }
  return true;
}

bool program_session::expect(std::string_view text, milliseconds timeout) {
  const clock::time_point deadline = clock::now() + timeout;
  for (;;) {
    const std::size_t found = output_.find(text, cursor_);
    if (found != std::string::npos) {
      cursor_ = found + text.size();
      return true;
    }
    if (said_all()) {
      ADD_FAILURE() << "the program ended before printing " << printable(text)
                    << "\noutput after the last match: " << printable(unmatched());
      return false;
    }
    if (clock::now() >= deadline) {
      ADD_FAILURE() << "no " << printable(text) << " within " << timeout.count()
                    << " ms\noutput after the last match: " << printable(unmatched());
      return false;
    }
    pump(until(deadline));
  }
}

void program_session::collect_for(milliseconds duration) {
  const clock::time_point end = clock::now() + duration;
  while (!said_all() && clock::now() < end) pump(until(end));
}

void program_session::send_signal(int signal_number) {
  if (pid_ > 0 && !reaped_) ::kill(pid_, signal_number);
}

program_result program_session::wait_exit(milliseconds timeout) {
  const clock::time_point deadline = clock::now() + timeout;
  while (!said_all() && pid_ > 0) {
    if (clock::now() >= deadline) {
      ADD_FAILURE() << "the program did not end within " << timeout.count()
                    << " ms; killed.\noutput after the last match: " << printable(unmatched());
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &wait_status_, 0);
      reaped_ = true;
      timed_out_ = true;
      drain_after_end();
      break;
    }
    pump(until(deadline));
  }
  program_result result;
  result.output = output_;
  result.errors = errors_;
  result.timed_out = timed_out_;
  result.peak_resident_kb = peak_resident_kb_;
  if (WIFEXITED(wait_status_)) result.exit_status = WEXITSTATUS(wait_status_);
  if (WIFSIGNALED(wait_status_)) result.signal = WTERMSIG(wait_status_);
  return result;
}

pipe_session::pipe_session(const std::filesystem::path& cwd, const env_overrides& env, const program_args& args,
                           const resource_limits& limits) {
  int input[2];
  int output[2];
  int errors[2];
  if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(errors, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2: " << std::strerror(errno);
    throw std::runtime_error("no pipes");
  }
  pipe_ends child_ends{input[0], output[1], errors[1]};
  launch(cwd, env, connect_pipes, &child_ends, args, limits);
  ::close(input[0]);
  ::close(output[1]);
  ::close(errors[1]);
  input_fd_ = input[1];
  output_fd_ = output[0];
  errors_fd_ = errors[0];
  for (const int fd : {input_fd_, output_fd_, errors_fd_}) set_nonblocking(fd);
}

void pipe_session::close_input() { close_fd(input_fd_); }

void pipe_session::close_output() { close_fd(output_fd_); }

pty_session::pty_session(const std::filesystem::path& cwd, const env_overrides& env, const program_args& args,
                         const resource_limits& limits) {
  pipes_ = false;
  int master = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  if (::openpty(&master, &terminal_fd_, nullptr, nullptr, &size) != 0) {
    ADD_FAILURE() << "openpty: " << std::strerror(errno);
    throw std::runtime_error("no pseudo-terminal");
  }
  set_close_on_exec(master);
  set_close_on_exec(terminal_fd_);
  ::tcgetattr(terminal_fd_, &before_);
  int child_terminal = terminal_fd_;
  launch(cwd, env, connect_terminal, &child_terminal, args, limits);
  set_nonblocking(master);
  input_fd_ = output_fd_ = master;
}

pty_session::~pty_session() { close_fd(terminal_fd_); }

termios pty_session::settings_now() const {
  termios now{};
  if (::tcgetattr(terminal_fd_, &now) != 0) ADD_FAILURE() << "tcgetattr: " << std::strerror(errno);
  return now;
}

program_result run_on_pipes(std::string_view input, const std::filesystem::path& cwd, const env_overrides& env,
                            milliseconds timeout, const program_args& args) {
  pipe_session session(cwd, env, args);
  session.send(input, timeout);
  session.close_input();
  return session.wait_exit(timeout);
}

program_result run_command(const program_args& args, const std::filesystem::path& cwd, std::string_view input,
                           milliseconds timeout) {
  return run_on_pipes(input, cwd, {}, timeout, args);
}

std::string on_terminal(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    if (c == '\n') shown += '\r';
    shown += c;
  }
  return shown;
}

std::string printable(std::string_view bytes) {
  std::string text = "\"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      text += "\\n";
    } else if (c == '\r') {
      text += "\\r";
    } else if (c == '\t') {
      text += "\\t";
    } else if (c == '\\' || c == '"') {
      text += '\\';
      text += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      text += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      text += escaped;
    }
  }
  return text + "\"";
}

::testing::AssertionResult same_terminal_settings(const termios& expected, const termios& actual) {
  const bool same = expected.c_iflag == actual.c_iflag && expected.c_oflag == actual.c_oflag &&
                    expected.c_cflag == actual.c_cflag && expected.c_lflag == actual.c_lflag &&
                    std::equal(std::begin(expected.c_cc), std::end(expected.c_cc), std::begin(actual.c_cc));
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "terminal settings differ\nexpected: " << describe(expected)
                                       << "\nactual:   " << describe(actual);
}

}  // namespace synova::test
