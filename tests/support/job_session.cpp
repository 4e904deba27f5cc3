// The stand-in shell runs in the child that program_session::launch forks, before anything is
// executed: it forks the job (which goes on into launch and executes the program), reports the
// job's process id to the test through a pipe, and waits for it.
#include "support/job_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace synova::test {

namespace {

using clock = std::chrono::steady_clock;

// Handed through launch's untyped pointer to become_shell: the pseudo-terminal's program side, and
// the pipe's write end for the job's process id.
struct shell_setup {
  int terminal;
  int report;
};

// Ends the shell so that whoever waits for it sees the job's own end. After a signal it raises the
// same signal on itself, which needs the default action and an empty mask to take effect; the core
// limit of 0 keeps the shell from leaving a second core dump.
[[noreturn]] void end_as_the_job_ended(int status) {
  if (WIFSIGNALED(status)) {
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    std::signal(WTERMSIG(status), SIG_DFL);
    sigset_t nothing;
    sigemptyset(&nothing);
    sigprocmask(SIG_SETMASK, &nothing, nullptr);
    kill(getpid(), WTERMSIG(status));
  }
  // A job that exited with 3 makes the shell exit with 3. The 127 covers the case where the
  // repeated signal did not end the shell.
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
}

// Returns only in the job; the shell's own branch ends in _exit or by a signal, so launch goes on
// in one process alone.
void become_shell(void* data) {
  const auto* setup = static_cast<const shell_setup*>(data);
  // login_tty starts a new session, makes the terminal its controlling one and puts it on
  // descriptors 0 to 2, which is why tcsetpgrp below can use STDIN_FILENO.
  if (login_tty(setup->terminal) != 0) _exit(127);
  const pid_t job = fork();
  if (job < 0) _exit(127);
  if (job == 0) {
    // Into the foreground: a process group not yet in it may take the terminal only with
    // SIGTTOU held back.
    setpgid(0, 0);
    sigset_t ttou;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, nullptr);
    if (tcsetpgrp(STDIN_FILENO, getpid()) != 0) _exit(127);
    return;
  }
  // Set here as well as in the job, since either may run first: the group must exist before the id
  // is reported, because resume signals the whole group.
  setpgid(job, job);
  (void)!write(setup->report, &job, sizeof job);
  int status = 0;
  // Without WUNTRACED a mere stop does not end this wait, so the shell stays while the job is
  // stopped and continued.
  while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
  }
  end_as_the_job_ended(status);
}

// The state letter of /proc/<pid>/stat ('T' when stopped), or 0.
char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  // The name in parentheses may itself hold spaces and parentheses, so the last ") " counts: "12
  // (a) b) T 1" gives 'T'. A process that is gone gives an empty text, hence 0.
  const std::size_t end_of_name = text.rfind(") ");
  return end_of_name == std::string::npos || end_of_name + 2 >= text.size() ? '\0' : text[end_of_name + 2];
}

}  // namespace

job_session::job_session(const std::filesystem::path& cwd, const env_overrides& env) {
  pipes_ = false;
  int master = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int report[2];
  if (::openpty(&master, &terminal_fd_, nullptr, nullptr, &size) != 0 || ::pipe2(report, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "openpty or pipe2: " << std::strerror(errno);
    throw std::runtime_error("no pseudo-terminal");
  }
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(terminal_fd_, F_SETFD, FD_CLOEXEC);
  ::tcgetattr(terminal_fd_, &before_);
  shell_setup setup{terminal_fd_, report[1]};
  launch(cwd, env, become_shell, &setup);
  ::close(report[1]);
  // With the parent's write end closed, a child that dies before reporting closes the pipe; the
  // read then comes up short and the test need not wait out the timeout.
  pollfd reported{report[0], POLLIN, 0};
  if (::poll(&reported, 1, static_cast<int>(default_timeout.count())) != 1 ||
      ::read(report[0], &job_, sizeof job_) != static_cast<ssize_t>(sizeof job_)) {
    ADD_FAILURE() << "the stand-in shell reported no job";
    job_ = -1;
  }
  ::close(report[0]);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  input_fd_ = output_fd_ = master;
}

job_session::~job_session() {
  // The job is killed rather than the shell: SIGKILL ends even a stopped job, and the shell then
  // ends by itself.
  if (job_ > 0 && !ended()) ::kill(job_, SIGKILL);
  if (terminal_fd_ >= 0) ::close(terminal_fd_);
}

void job_session::send_signal(int signal_number) {
  if (job_ > 0 && !ended()) ::kill(job_, signal_number);
}

// Looks at the state about every 5 ms. Without a job it returns false and adds no failure, as the
// constructor has already reported one.
bool job_session::wait_stopped(std::chrono::milliseconds timeout) {
  const clock::time_point deadline = clock::now() + timeout;
  while (job_ > 0 && process_state(job_) != 'T') {
    if (ended()) {
      ADD_FAILURE() << "the program ended instead of stopping";
      return false;
    }
    if (clock::now() >= deadline) {
      ADD_FAILURE() << "the program did not stop within " << timeout.count() << " ms";
      return false;
    }
    collect_for(std::chrono::milliseconds(5));
  }
  return job_ > 0;
}

void job_session::resume() {
  // The settings go back before the job wakes, so the program finds the shell's settings and has
  // to set its own again.
  if (::tcsetattr(terminal_fd_, TCSANOW, &before_) != 0) ADD_FAILURE() << "tcsetattr: " << std::strerror(errno);
  if (job_ > 0) ::kill(-job_, SIGCONT);
}

// Judges by the terminal alone, so a program that has ended shows up here as a timeout.
bool job_session::wait_key_mode(std::chrono::milliseconds timeout) {
  const clock::time_point deadline = clock::now() + timeout;
  for (;;) {
    const termios now = settings_now();
    if ((now.c_lflag & (ICANON | ECHO)) == 0) return true;
    if (clock::now() >= deadline) {
      ADD_FAILURE() << "the terminal was not put in key mode within " << timeout.count() << " ms";
      return false;
    }
    collect_for(std::chrono::milliseconds(5));
  }
}

termios job_session::settings_now() const {
  termios now{};
  if (::tcgetattr(terminal_fd_, &now) != 0) ADD_FAILURE() << "tcgetattr: " << std::strerror(errno);
  return now;
}

}  // namespace synova::test
