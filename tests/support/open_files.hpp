// What a running program holds open, seen from outside through /proc: for tests that must catch
// it in the middle of writing a file, whether that file has a name yet or not.
#pragma once

#include <sys/types.h>

#include <filesystem>

namespace synova::test {

// True while the process has a file in dir (or one made there without a name) open for writing.
bool writing_in(pid_t pid, const std::filesystem::path& dir);

}  // namespace synova::test
