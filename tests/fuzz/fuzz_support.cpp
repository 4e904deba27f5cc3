// The fuzz targets' shared harness. The exit hook of the program's one way out throws, so a
// run that would end the process unwinds instead, and the next input starts from a clean state.
#include "fuzz/fuzz_support.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "engine/network.hpp"
#include "files/safe_save.hpp"
#include "console/fatal.hpp"
#include "dialogue/architecture_dialogue.hpp"
#include "dialogue/train.hpp"
#include "dialogue/training_set.hpp"

namespace synova::fuzz {

namespace {

[[noreturn]] void throw_program_ended() { throw program_ended{}; }

}  // namespace

memory_file::memory_file(std::string_view bytes) {
  fd_ = memfd_create("fuzz-input", MFD_CLOEXEC);
  if (fd_ < 0) finding("memfd_create failed");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t count = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (count <= 0) finding("writing the memory file failed");
    done += static_cast<std::size_t>(count);
  }
  if (::lseek(fd_, 0, SEEK_SET) != 0) finding("lseek failed");
}

memory_file::~memory_file() { ::close(fd_); }

std::string memory_file::path() const { return "/proc/self/fd/" + std::to_string(fd_); }

bool run_until_exit(void (*body)(void*), void* context) {
  // The program's way out takes the hook off before calling it, so it is set for every run.
  set_exit_hook(throw_program_ended);
  try {
    body(context);
  } catch (const program_ended&) {
    set_exit_hook(nullptr);
    return false;
  }
  set_exit_hook(nullptr);
  return true;
}

std::string take_stdout() {
  static const int captured = [] {
    std::fflush(stdout);
    const int fd = memfd_create("fuzz-stdout", MFD_CLOEXEC);
    if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) finding("cannot capture standard output");
    ::close(fd);
    return STDOUT_FILENO;
  }();
  std::fflush(stdout);
  std::string text;
  char chunk[4096];
  for (off_t at = 0;;) {
    const ssize_t count = ::pread(captured, chunk, sizeof chunk, at);
    if (count <= 0) break;
    text.append(chunk, static_cast<std::size_t>(count));
    at += count;
  }
  if (::ftruncate(captured, 0) != 0 || ::lseek(captured, 0, SEEK_SET) != 0) finding("cannot empty standard output");
  return text;
}

void reset_program_state() {
  remove_network(net);
  net = network{};
  release_training_set();
  training_set = training_set_state{};
  training = training_state{};
  outfile = nullptr;
  clear_float_faults();
}

void finding(const std::string& what) {
  std::fprintf(stderr, "\nFINDING: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace synova::fuzz
