// Starting the built program for end-to-end tests: its environment, its standard streams on
// pipes or a pseudo-terminal, its limits and user, all made ready before the fork so that the
// child calls nothing but system calls before it executes the program.
#include "support/e2e.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace synova::test {

namespace {

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

void set_close_on_exec(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }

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

[[noreturn]] void child_fail(const char* what, int status = 127) {
  const int error = errno;
  const char* reason = std::strerror(error);
  (void)!::write(STDERR_FILENO, what, std::strlen(what));
  (void)!::write(STDERR_FILENO, ": ", 2);
  (void)!::write(STDERR_FILENO, reason, std::strlen(reason));
  (void)!::write(STDERR_FILENO, "\n", 1);
  ::_exit(status);
}

// In the child: a limit that is not infinite, soft and hard.
template <typename Resource>
void set_limit(Resource resource, rlim_t value) {
  const rlimit both{value, value};
  if (value != RLIM_INFINITY && ::setrlimit(resource, &both) != 0) child_fail("setrlimit");
}

// In the child: a process count that holds, as nobody when the test runs as root.
void limit_processes(rlim_t count) {
  if (count == RLIM_INFINITY) return;
  constexpr uid_t nobody = 65534;
  if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
    child_fail("becoming nobody");
  set_limit(RLIMIT_NPROC, count);
}

struct pipe_ends {
  int ends[3];  // for standard input, output and error: a descriptor to put there, or -1 to close it
  bool without_proc;
};

void connect_pipes(void* data) {
  const auto* connection = static_cast<const pipe_ends*>(data);
  for (int fd = 0; fd < 3; ++fd) {
    if (connection->ends[fd] >= 0 && ::dup2(connection->ends[fd], fd) < 0) child_fail("dup2");
  }
  for (int fd = 0; fd < 3; ++fd) {
    if (connection->ends[fd] < 0) ::close(fd);
  }
  if (connection->without_proc &&
      (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
       ::mount("synova-test", "/proc", "tmpfs", 0, "size=4k") != 0)) {
    child_fail("no /proc of its own", no_private_proc);
  }
}

void connect_terminal(void* data) {
  if (::login_tty(*static_cast<const int*>(data)) != 0) child_fail("login_tty");
}

}  // namespace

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
    limit_processes(limits.processes);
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

pipe_session::pipe_session(const std::filesystem::path& cwd, const env_overrides& env, const program_args& args,
                           const resource_limits& limits, const session_setup& setup) {
  const stream_choice* choices[3] = {&setup.input, &setup.output, &setup.errors};
  int pipes[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
  pipe_ends child_ends{{-1, -1, -1}, setup.without_proc};
  for (int fd = 0; fd < 3; ++fd) {
    switch (choices[fd]->what) {
      case stream_choice::kind::pipe:
        if (::pipe2(pipes[fd], O_CLOEXEC) != 0) {
          ADD_FAILURE() << "pipe2: " << std::strerror(errno);
          throw std::runtime_error("no pipes");
        }
        // The program reads its input from the read end and writes the others' write ends.
        child_ends.ends[fd] = fd == STDIN_FILENO ? pipes[fd][0] : pipes[fd][1];
        break;
      case stream_choice::kind::given:
        child_ends.ends[fd] = choices[fd]->fd;
        break;
      case stream_choice::kind::closed:
        break;
    }
  }
  launch(cwd, env, connect_pipes, &child_ends, args, limits);
  for (int fd = 0; fd < 3; ++fd) {
    if (pipes[fd][0] < 0) continue;
    ::close(fd == STDIN_FILENO ? pipes[fd][0] : pipes[fd][1]);
  }
  input_fd_ = pipes[0][1];
  output_fd_ = pipes[1][0];
  errors_fd_ = pipes[2][0];
  for (const int fd : {input_fd_, output_fd_, errors_fd_}) {
    if (fd >= 0) set_nonblocking(fd);
  }
}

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

}  // namespace synova::test
