// The command line on arbitrary argument vectors (one argument per line of the input): it must
// end with a documented status (0, 1, 2, or 3 for a numeric fault) and never crash or hang. It
// runs in a scratch directory holding a few small files the arguments may name; names with a
// slash are made plain names there, and runs that could train for long are left out.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.hpp"
#include "cli/interrupt.hpp"
#include "fuzz/fuzz_support.hpp"

namespace synova::fuzz {
namespace {

namespace fs = std::filesystem;

const std::pair<const char*, const char*> fixtures[] = {
    {"xor.set", "0 0 0\n0 1 1\n1 0 1\n1 1 0\n"},
    {"endless.set", "0 0 2\n0 1 2\n1 0 2\n1 1 2\n"},
    {"xor.wts", "@1.000000 3\n3 3 1 \n0.1 -0.2 0.3\n-0.4 0.9 -0.7\n0.5 -0.8 0.6\n\n0.2 -0.5 0.7\n"},
    {"obs.txt", "0 0\n0 1\n1 0 x\n"},
    {"steep.wts", "@1 2\n2 1 \n\n 0 -800\n"},
};

void restore_fixtures() {
  std::set<std::string> kept;
  for (const auto& [name, bytes] : fixtures) {
    std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
    kept.insert(name);
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
    if (!kept.contains(entry.path().filename().string())) {
      std::error_code ignored;
      fs::remove_all(entry.path(), ignored);
    }
  }
}

// Training is bounded by --max-passes of at most 2000 on networks of a few hundred weights; trace
// trains up to its --pass, which must be small.
bool stays_small(const std::vector<std::string>& args) {
  bool training = false;
  bool bounded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    training = training || arg == "train";
    const std::string_view value = i + 1 < args.size() ? std::string_view(args[i + 1]) : std::string_view();
    // A value of three digits at most; an argument starting "--max" with none after it (the
    // last one, say the value of --save) bounds nothing.
    if (arg.starts_with("--max"))
      bounded = !value.empty() && value.size() <= 3 && value.find_first_not_of("0123456789") == value.npos;
    if (arg.starts_with("--max") && arg.find('=') != arg.npos) return false;
    if (arg.starts_with("--l") || arg.starts_with("--p") || arg.starts_with("--c")) {
      // Layers, pair counts, trace's passes and pairs and the regions' cells of two digits at most.
      std::size_t digits = 0;
      for (const char c : arg.find('=') != arg.npos ? arg.substr(arg.find('=') + 1) : value) {
        digits = (c >= '0' && c <= '9') ? digits + 1 : 0;
        if (digits > 2) return false;
      }
    }
  }
  return !training || bounded;
}

}  // namespace
}  // namespace synova::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = std::getenv("TMPDIR");
  const std::string dir = std::string(base != nullptr ? base : "/tmp") + "/command_line_fuzz." + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  if (chdir(dir.c_str()) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace synova;
  std::vector<std::string> args;
  std::string arg;
  for (std::size_t i = 0; i < size && args.size() < 24; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\n') {
      args.push_back(arg);
      arg.clear();
    } else if (arg.size() < 80) {
      arg += c == '/' ? '_' : c == '\0' ? ' ' : c;
    }
  }
  if (!arg.empty()) args.push_back(arg);
  if (args.empty() || !fuzz::stays_small(args)) return 0;
  // --log starts the dialogue, which ends the process: the dialogue has a target of its own.
  if (args[0].starts_with("--log")) return 0;

  fuzz::restore_fixtures();
  fuzz::reset_program_state();
  cli::interrupts = 0;
  int status = -1;
  const bool returned = fuzz::run_until_exit([&] { status = cli::run_command_line(args); });
  if (!returned) fuzz::finding("the command line ended the process instead of returning a status");
  if (status < 0 || status > 3) fuzz::finding("undocumented exit status " + std::to_string(status));
  return 0;
}
