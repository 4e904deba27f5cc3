// The program as a shell's foreground job on a new pseudo-terminal, so that the terminal's
// job-control keys (Ctrl-Z) stop it as they would under a shell: a stand-in shell leads the
// terminal's session and starts the program in a process group of its own, which owns the
// terminal. (The program as the session's leader would be an orphaned process group, whose
// stops the kernel ignores.) The shell ends as the program ends, with its status.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <filesystem>

#include "support/e2e.hpp"

namespace synova::test {

class job_session : public program_session {
 public:
  explicit job_session(const std::filesystem::path& cwd, const env_overrides& env = {});
  ~job_session() override;

  // The program's process, also its process group; -1 when it could not be started.
  pid_t job() const { return job_; }
  void send_signal(int signal_number) override;

  // Waits until the program has stopped; fails the test at the timeout.
  bool wait_stopped(std::chrono::milliseconds timeout = default_timeout);
  // What a shell's fg does: the terminal's settings as the shell keeps them (those before the
  // program started), then the job resumed.
  void resume();
  // Waits until the terminal is in key mode (not canonical, no echo); fails the test at the timeout.
  bool wait_key_mode(std::chrono::milliseconds timeout = default_timeout);

  const termios& settings_before() const { return before_; }
  termios settings_now() const;

 private:
  int terminal_fd_ = -1;
  termios before_{};
  pid_t job_ = -1;
};

}  // namespace synova::test
