// One run, interleaved and repeated: training rates of the reference, the engine and each of
// its paths (and FANN when built in); the path each net trains on; training and propagation on
// 1, 2, 4 and 8 threads. Ratios are taken within each repetition and reported as median
// [min, max], with the processor they were measured on.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_support.hpp"
#include "file_tables.hpp"
#include "training_tables.hpp"

int main(int argc, char** argv) {
  using namespace synova::bench;
  // synova_bench [REPETITIONS [TABLE...]]: the tables are engine, paths, loop, threads, files,
  // unpinned (the thread table with the threads placed by the system) and busy (one thread
  // against the trainer's own count on a machine kept busy), all but the last two when none is
  // named.
  int repetitions = 9;
  if (argc > 1) repetitions = std::max(1, std::atoi(argv[1]));
  const auto wanted = [&](const char* table) {
    if (argc <= 2) return std::string(table) != "unpinned" && std::string(table) != "busy";
    for (int a = 2; a < argc; ++a)
      if (std::string(argv[a]) == table) return true;
    return false;
  };
  // The one-core tables run on the core the run started on: the cores of a shared machine
  // differ in speed, and a ratio means something only between figures taken on the same one.
  const std::vector<int> cores = usable_cores();
  pin_to(cores.front());
  // Standard input becomes a pipe that stays open and empty, so that keyboard tests are the
  // real system calls they are while a user is at the terminal.
  int keyboard_pipe[2];
  if (::pipe(keyboard_pipe) == 0) ::dup2(keyboard_pipe[0], STDIN_FILENO);
  std::printf("processor: %s\n", processor_description().c_str());
  std::printf("%d repetitions, interleaved; %.2f s per measurement in %d slices taking turns; one-core tables on "
              "core %d; %zu cores usable\n",
              repetitions, measure_seconds, slices, cores.front(), cores.size());
#ifndef SYNOVA_BENCH_FANN
  std::printf("FANN: not built in (install Debian's libfann-dev and reconfigure to compare)\n");
#endif
  // First, while no count has been chosen for its shapes on a quiet machine.
  if (wanted("busy")) busy_table(repetitions, cores);
  if (wanted("engine")) engine_table(repetitions);
  if (wanted("paths")) path_table(repetitions);
  if (wanted("loop")) pass_loop_table(repetitions);
  // The many-thread tables on the cores the rest of the machine uses least, the caller first.
  if (wanted("threads") || wanted("files")) {
    const std::vector<int> quiet = idlest_cores(cores, 8);
    std::printf("\nmany-thread tables on the idlest cores of the last half second:");
    for (const int c : quiet) std::printf(" %d", c);
    std::printf("\n");
    pin_to(quiet.front());
    if (wanted("threads")) thread_table(repetitions, quiet, true);
    if (wanted("unpinned")) thread_table(repetitions, quiet, false);
    if (wanted("files")) file_tables(std::max(3, repetitions / 2), quiet);
  }
  std::printf("\npairs per second = Mupd/s x 1e6 / conn (connections include the bias weights)\n");
  return 0;
}
