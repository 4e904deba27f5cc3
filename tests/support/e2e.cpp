// Talking to a program that end-to-end tests started (see e2e_launch.cpp). The test side is
// single-threaded: every wait polls the program's output (so a program blocked on writing never
// stalls the test) and checks for its end in short slices until its deadline.
#include "support/e2e.hpp"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace synova::test {

namespace {

using clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Caps each poll in pump: the program's exit is not itself an event on a descriptor, so it is
// looked for at least about this often.
constexpr milliseconds slice{10};
// A terminal may hand over the last bytes a moment after the program has ended.
constexpr milliseconds terminal_quiet{30};
// Output that still arrives this long after the end (a descendant holding the pipe) is not waited for.
constexpr milliseconds pipe_drain_limit{2000};

// Never negative, since poll takes a negative timeout as "wait without limit". The cast drops
// fractions, so 0.9 ms left gives 0 and the caller's last rounds only look, without waiting.
milliseconds until(clock::time_point deadline) {
  return std::max(milliseconds{0}, std::chrono::duration_cast<milliseconds>(deadline - clock::now()));
}

// The -1 left behind marks the descriptor as gone for the code that tests fd >= 0, and makes a
// second call harmless.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

program_session::~program_session() {
  // Once the program is reaped its process id may belong to another process, so the kill is only
  // for one not yet waited for.
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &wait_status_, 0);
  }
  // On a terminal both members hold the same master descriptor; it is then closed once, as the
  // output, and not a second time under a number that may have been reused.
  if (input_fd_ != output_fd_) close_fd(input_fd_);
  close_fd(output_fd_);
  close_fd(errors_fd_);
}

// Empties the descriptor until a read would block, which relies on it being non-blocking. The
// descriptor is taken by reference, so that closing it here also clears the session's member and
// ends the loop.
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

// One step of every wait: sleep until something is ready or the slice is over, read both outputs,
// then look for the program's end. Reading while send waits for room keeps the two sides from
// blocking each other on full pipes.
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
  // With WNOHANG the call gives 0 while the program still runs. wait4 is used rather than waitpid
  // because it also hands over the resource usage.
  if (::wait4(pid_, &wait_status_, WNOHANG, &usage) != pid_) return;
  reaped_ = true;
  peak_resident_kb_ = usage.ru_maxrss;
  drain_after_end();
}

// Gathers what was still in the pipes or the terminal when the program ended. Pipes normally
// finish early, at end of file; a terminal gives none, because the test holds its other side open
// too, so there the short limit ends the loop.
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
  // Set even when the limit passed with a descriptor still open, so that said_all becomes true and
  // the waits can finish.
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
      // Progress starts the timeout afresh: it bounds how long the program may take nothing, not
      // how long the whole input may take.
      deadline = clock::now() + timeout;
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    // Arrives as an error and not as a signal because launch has SIGPIPE ignored in the test
    // process.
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
    // Searched before the end and the deadline are checked, so text that came with the last pump
    // still counts.
    const std::size_t found = output_.find(text, cursor_);
    if (found != std::string::npos) {
      // With "ab> cd> " printed, expecting "> " twice moves the cursor to 4 and then to 8: the
      // same output never satisfies two calls.
      cursor_ = found + text.size();
      return true;
    }
    // The exit alone is not enough here, as the expected text may still be on its way until the
    // output is drained.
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
      // Keeps later calls and the destructor from signalling or waiting for this process again.
      // The peak memory stays 0, since waitpid reports no usage.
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

void pipe_session::close_input() { close_fd(input_fd_); }

void pipe_session::close_output() { close_fd(output_fd_); }

pty_session::~pty_session() { close_fd(terminal_fd_); }

termios pty_session::settings_now() const {
  termios now{};
  if (::tcgetattr(terminal_fd_, &now) != 0) ADD_FAILURE() << "tcgetattr: " << std::strerror(errno);
  return now;
}

program_result run_on_pipes(std::string_view input, const std::filesystem::path& cwd, const env_overrides& env,
                            milliseconds timeout, const program_args& args) {
  pipe_session session(cwd, env, args);
  // The result is not needed: a program may end without reading all its input, and its status and
  // output are still wanted.
  session.send(input, timeout);
  // Must come before the wait, or a program that reads to end of input would run until the
  // timeout.
  session.close_input();
  return session.wait_exit(timeout);
}

program_result run_command(const program_args& args, const std::filesystem::path& cwd, std::string_view input,
                           milliseconds timeout) {
  return run_on_pipes(input, cwd, {}, timeout, args);
}

}  // namespace synova::test
