// The whole dialogue, from the banner on, fed arbitrary bytes as keys and lines. A run ends where
// the program would exit (Q, end of input, a fatal stop), caught by the harness, and must leave
// no half-written file behind. It runs in a sandbox, unprivileged, as a typed name may go anywhere.
#include <dirent.h>
#include <grp.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "engine/network.hpp"
#include "files/architecture_file.hpp"
#include "dialogue/main_menu.hpp"
#include "fuzz/fuzz_console.hpp"
#include "fuzz/fuzz_support.hpp"

// Large blocks fail as on a small machine. Leaks are not looked for: a fatal stop in the middle
// of building something leaves it to the process's exit, which the harness turns into unwinding.
// (dialogue_fuzz.flags says so to libFuzzer too, which would otherwise run again every input
// that leaves more blocks than it found, such as one that trains a network of a new shape.)
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=64:detect_leaks=0";
}

namespace synova::fuzz {
namespace {

// The harness stands for a machine with room for networks of about a quarter of a million
// weights: a network declared larger ends the run before it is built, unless its first weight
// matrix alone is beyond the 64 MiB that any one block may take: the program's own out-of-memory
// report then comes at once, as does the training set's when its block is too large.
constexpr std::int64_t weight_budget = 256 * 1024;
constexpr std::int64_t largest_block = 64 * 1024 * 1024;
constexpr uid_t unprivileged = 65534;

const std::map<std::string, std::string> sandbox_files = {
    {"xor.wts", "@1.000000 3\n3 3 1 \n0.1 -0.2 0.3\n-0.4 0.9 -0.7\n0.5 -0.8 0.6\n\n0.2 -0.5 0.7\n"},
    {"one.wts", "@0.5 2\n2 2\n0.1 0.2\n0.3 0.4\n"},
    {"none.wts", "@0.5 2\n1 1\n0.3\n"},
    {"bad.wts", " @1 2 1 1 1\n"},
    {"xor.set", "0 0 0\n0 1 1\n1 0 1\n1 1 0\n"},
    {"endless.set", "0 0 2\n0 1 2\n1 0 2\n1 1 2\n"},
    {"short.set", "0 0 0\n0 1\n"},
    {"xor.obs", "0 0\n0 1\n1 0\n1 1\n"},
};

std::string sandbox_root;  // removed at the end
std::string sandbox;       // where the program runs
std::map<std::string, ino_t> laid;  // the files as laid, by inode

void lay_file(const std::string& name, const std::string& bytes) {
  const std::string path = sandbox + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
    finding("cannot lay " + path);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) finding("cannot stat " + path);
  laid[name] = st.st_ino;
}

// A save's temporary file: "." the target's name "." and six characters of mkstemp's, under a
// name the input did not spell out itself.
bool temporary_name(const std::string& name, std::string_view input) {
  if (name.size() < 9 || name.front() != '.' || name[name.size() - 7] != '.') return false;
  for (std::size_t i = name.size() - 6; i < name.size(); ++i)
    if (std::isalnum(static_cast<unsigned char>(name[i])) == 0) return false;
  return input.find(name) == std::string_view::npos;
}

// Puts the sandbox back as laid: files the run made go, files it replaced come back. A save's
// temporary file left behind is a finding: a save was left half done.
void restore_sandbox(std::string_view input) {
  DIR* dir = opendir(sandbox.c_str());
  if (dir == nullptr) finding("the sandbox is gone");
  std::map<std::string, bool> seen;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name == "dir") continue;
    const std::string path = sandbox + "/" + name;
    if (temporary_name(name, input)) {
      closedir(dir);
      finding("a save's temporary file was left: " + name);
    }
    struct stat st;
    const auto kept = laid.find(name);
    if (kept != laid.end() && lstat(path.c_str(), &st) == 0 && st.st_ino == kept->second) {
      seen[name] = true;
      continue;
    }
    if (std::remove(path.c_str()) != 0) finding("cannot remove " + path);
  }
  closedir(dir);
  // A name may also lead into the one directory laid.
  if (DIR* inner = opendir((sandbox + "/dir").c_str())) {
    while (const dirent* entry = readdir(inner)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (temporary_name(name, input)) finding("a save's temporary file was left: dir/" + name);
      std::remove((sandbox + "/dir/" + name).c_str());
    }
    closedir(inner);
  }
  for (const auto& [name, bytes] : sandbox_files)
    if (!seen.count(name)) lay_file(name, bytes);
}

void check_budget() {
  if (net.N < 2 || net.nodes_in_layer.size() < 2) return;
  const std::int64_t first = std::int64_t{net.nodes_in_layer[0]} * net.nodes_in_layer[1];
  const bool fails_at_once = first * static_cast<std::int64_t>(sizeof(float)) > largest_block;
  if (weight_count(net.nodes_in_layer) > weight_budget && !fails_at_once) throw program_ended{};
}

void make_directory(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0) finding("cannot make " + path);
  if (geteuid() == 0 && chown(path.c_str(), unprivileged, unprivileged) != 0) finding("cannot hand over " + path);
}

}  // namespace
}  // namespace synova::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace synova::fuzz;
  // One core, the one it starts on. The first training of every new shape times trainers of
  // every thread count up to the cores there are: on all of them, under the sanitizers, that
  // took about a second an input and several cores from the targets fuzzing beside this one,
  // and the seed inputs alone outlasted a run of 30 s. Every count trains to the same bits.
  cpu_set_t one_core;
  CPU_ZERO(&one_core);
  CPU_SET(std::max(sched_getcpu(), 0), &one_core);
  if (sched_setaffinity(0, sizeof one_core, &one_core) != 0) finding("cannot keep to one core");
  const char* temporary = std::getenv("TMPDIR");
  std::string pattern = std::string(temporary != nullptr ? temporary : "/tmp") + "/synova-dialogue-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) finding("no sandbox");
  sandbox_root = pattern;
  if (geteuid() == 0 && chown(sandbox_root.c_str(), unprivileged, unprivileged) != 0) finding("cannot hand over the sandbox");
  // Deep enough that no short "../" name climbs out of it.
  sandbox = sandbox_root;
  for (const char* level : {"/a", "/b", "/c", "/d", "/run"}) {
    sandbox += level;
    make_directory(sandbox);
  }
  make_directory(sandbox + "/dir");
  if (geteuid() == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(unprivileged) != 0 || setuid(unprivileged) != 0)
      finding("cannot drop privileges");
  }
  for (const auto& [name, bytes] : sandbox_files) lay_file(name, bytes);
  if (chdir(sandbox.c_str()) != 0) finding("cannot enter the sandbox");
  std::atexit([] {
    const std::string command = "rm -rf '" + sandbox_root + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", sandbox_root.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace synova;
  using namespace synova::fuzz;
  reset_program_state();
  {
    fuzz_console console(std::string(reinterpret_cast<const char*>(data), size));
    console.before_input = check_budget;
    if (run_until_exit([] { run_main_menu(); })) finding("the main menu returned");
  }
  take_stdout();
  reset_program_state();
  restore_sandbox(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
