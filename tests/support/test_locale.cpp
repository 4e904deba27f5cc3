// localedef runs as a child with its output discarded. Its exit status is not the test: it
// exits 1 after mere warnings with the locale written; the locale counts as made when its
// LC_CTYPE exists.
#include "support/test_locale.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>

extern char** environ;

namespace synova::test {

std::optional<env_overrides> make_locale(const temp_dir& dir, std::string_view source, std::string_view charmap) {
  const std::string name = std::string(source) + "." + std::string(charmap);
  const std::string target = dir.file(name).string();
  std::string source_argument(source);
  std::string charmap_argument(charmap);
  char program[] = "localedef";
  char input_flag[] = "-i";
  char charmap_flag[] = "-f";
  char* argv[] = {program, input_flag, source_argument.data(), charmap_flag, charmap_argument.data(),
                  const_cast<char*>(target.c_str()), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return std::nullopt;
  if (!dir.exists(name + "/LC_CTYPE")) return std::nullopt;
  return env_overrides{{"LOCPATH", dir.path().string()}, {"LC_ALL", name}};
}

}  // namespace synova::test
