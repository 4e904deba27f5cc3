// The clock measured on a dependent chain. Additions of a register (not of an immediate, which
// some processors fold while renaming) cannot start before the one they depend on ends, and
// take one cycle each; the loop's count and branch run beside the chain.
#include "clock_rate.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace synova::bench {

namespace {

constexpr double adds_per_loop = 64.0;

#if defined(__x86_64__) || defined(__aarch64__)
void run_chain(std::uint64_t loops) {
  std::uint64_t sum = 0;
  const std::uint64_t step = 1;
#if defined(__x86_64__)
  asm volatile("1:\n\t.rept 64\n\tadd %[step], %[sum]\n\t.endr\n\tdec %[loops]\n\tjnz 1b"
               : [sum] "+r"(sum), [loops] "+r"(loops)
               : [step] "r"(step)
               : "cc");
#else
  asm volatile("1:\n\t.rept 64\n\tadd %[sum], %[sum], %[step]\n\t.endr\n\tsubs %[loops], %[loops], #1\n\tb.ne 1b"
               : [sum] "+r"(sum), [loops] "+r"(loops)
               : [step] "r"(step)
               : "cc");
#endif
}

double chain_seconds(std::uint64_t loops) {
  const auto start = std::chrono::steady_clock::now();
  run_chain(loops);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
#endif

}  // namespace

double measured_clock_hz() {
#if defined(__x86_64__) || defined(__aarch64__)
  // About 5 ms a run, sized on a first short one.
  const double first = chain_seconds(1000);
  const auto loops = static_cast<std::uint64_t>(std::clamp(1000.0 * 0.005 / std::max(first, 1e-9), 1000.0, 1e8));
  double best = 0.0;
  for (int run = 0; run < 5; ++run)
    best = std::max(best, adds_per_loop * static_cast<double>(loops) / chain_seconds(loops));
  return best;
#else
  return 0.0;
#endif
}

double reported_clock_hz() {
  std::ifstream info("/proc/cpuinfo");
  for (std::string line; std::getline(info, line);)
    if (line.rfind("cpu MHz", 0) == 0 && line.find(':') != std::string::npos)
      return std::strtod(line.c_str() + line.find(':') + 1, nullptr) * 1e6;
  return 0.0;
}

}  // namespace synova::bench
