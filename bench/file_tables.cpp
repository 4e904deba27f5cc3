/*
 * Times file work on text files of random numbers that it writes to a temporary directory. Each
 * repetition loads a training set with two readers, then propagates observations from file to
 * file, first by the plain loop and then on each thread count. Before a threaded run the process
 * is allowed as many cores as threads, and afterwards it goes back to the first core, so the
 * single-threaded timings of the next repetition are not spread over others. Memory growth is
 * measured last, in child processes, and the directory is removed once the tables are printed.
 */
#include "file_tables.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "bench_support.hpp"
#include "engine/forward.hpp"
#include "files/number_stream.hpp"
#include "files/safe_save.hpp"
#include "propagation/results_writer.hpp"

namespace synova::bench {

namespace {

// Each number takes nine bytes, as in "0.123456 ", so a row of 794 is 7147 bytes with its newline
// and 3000 rows come to about 21.4 MB. Returns the path so that a caller can write and name the
// file in one expression.
std::string write_numbers_file(const std::string& path, int rows, int per_row, std::mt19937& rng) {
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  FILE* f = std::fopen(path.c_str(), "w");
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < per_row; ++c) std::fprintf(f, "%f ", static_cast<double>(value(rng)));
    std::fputc('\n', f);
  }
  std::fclose(f);
  return path;
}

// Uses the overload that reports through an error code, so a file that cannot be examined gives -1
// and no exception.
long file_size(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? -1 : static_cast<long>(size);
}

// Reads every number of the file as a training set load does; returns the count.
long load_with_stream(const std::string& path, std::vector<float>& block) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  number_stream numbers(fd);
  // The bound is tested before the read, so nothing is written past the block; the loop ends when
  // the block is full or a read fails.
  long count = 0;
  while (count < static_cast<long>(block.size()) && numbers.read_real(block[static_cast<std::size_t>(count)])) ++count;
  ::close(fd);
  return count;
}

long load_with_fscanf(const std::string& path, std::vector<float>& block) {
  FILE* f = std::fopen(path.c_str(), "r");
  long count = 0;
  // The space after %f consumes the blanks and the newline up to the next number. The bound is the
  // same as in load_with_stream, so the two counts can be compared.
  while (count < static_cast<long>(block.size()) && std::fscanf(f, "%f ", &block[static_cast<std::size_t>(count)]) == 1)
    ++count;
  std::fclose(f);
  return count;
}

// threads 0: the plain loop, one observation after the other.
void propagate_file(network& n, const std::string& in, const std::string& out, int threads) {
  const int fd = ::open(in.c_str(), O_RDONLY);
  number_stream observations(fd);
  safe_save results;
  results.open(out);
  // One thread is not the plain loop: it goes through write_results like the larger counts, which
  // is why the table can show it against the plain loop.
  if (threads == 0) {
    write_results_serially(n, observations, results);
  } else {
    write_results(n, observations, results, true, threads);
  }
  // Finishing the results is part of the call, so the timings include it.
  results.finish();
  ::close(fd);
}

// Peak resident memory added by propagating the file, measured in a child process, in KiB.
long propagation_memory_kib(network& n, const std::string& in, const std::string& out, int threads) {
  // ru_maxrss is a high-water mark that does not fall, so a run in this process would be hidden
  // under the peak of earlier ones. The child measures its own growth and sends the number back
  // through the pipe; -1 stands for no measurement.
  int link[2];
  if (::pipe(link) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    propagate_file(n, in, out, threads);
    ::getrusage(RUSAGE_SELF, &after);
    const long grown = after.ru_maxrss - before.ru_maxrss;
    // The child leaves through _exit, so it neither flushes output the parent has buffered nor
    // runs the parent's exit handlers.
    if (::write(link[1], &grown, sizeof grown) != sizeof grown) ::_exit(1);
    ::_exit(0);
  }
  long grown = -1;
  if (::read(link[0], &grown, sizeof grown) != sizeof grown) grown = -1;
  ::waitpid(child, nullptr, 0);
  ::close(link[0]);
  ::close(link[1]);
  return grown;
}

// Lets the process run on every core given, or on the first alone.
void run_on(const std::vector<int>& cores, bool all) {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The first core is read even when all is false, so the list must not be empty. Threads and
  // child processes started later inherit this mask.
  for (std::size_t c = 0; c < (all ? cores.size() : 1); ++c) CPU_SET(cores[c], &set);
  sched_setaffinity(0, sizeof set, &set);
}

}  // namespace

// Needs at least one core in the list, the first being the one for single-threaded work. Rates are
// kept per repetition, so that each ratio compares runs made close together.
void file_tables(int repetitions, const std::vector<int>& cores) {
  char dir_template[] = "/tmp/synova-bench-XXXXXX";
  // mkdtemp writes the final name into its argument, hence the writable array.
  const std::string dir = ::mkdtemp(dir_template);
  // The fixed seed makes every run work on the same numbers and weights.
  std::mt19937 rng(99);
  // A training set of 3000 pairs of a 784-input, 10-output network, one pair per line.
  const std::string set_path = write_numbers_file(dir + "/set.txt", 3000, 794, rng);
  const long set_bytes = file_size(set_path);
  // Holds exactly the numbers of the set file, 3000 * 794. It is allocated and zeroed before the
  // timing, so neither reader is charged for that.
  std::vector<float> block(3000 * 794);
  // 200,000 observations for a 64-32-10 network, and a file ten times smaller for the memory.
  constexpr int observations = 200000;
  const std::string obs_path = write_numbers_file(dir + "/obs.txt", observations, 64, rng);
  const std::string small_path = write_numbers_file(dir + "/small.txt", observations / 10, 64, rng);
  const net_case shape{"64-32-10", {64, 32, 10}};
  bench_network net(shape, initial_weights(shape, rng));
  network& n = net.get();

  // Starts with 1 so that waves[0] is the base of the one-thread ratios. Six cores give 1, 2 and
  // 4.
  std::vector<int> counts = {1};
  for (int t : {2, 4, 8})
    if (t <= static_cast<int>(cores.size())) counts.push_back(t);
  std::vector<double> load_stream, load_fscanf, plain_loop;
  std::vector<std::vector<double>> waves(counts.size());
  bool same = true;
  for (int rep = 0; rep < repetitions; ++rep) {
    auto start = clock_type::now();
    const long a = load_with_stream(set_path, block);
    load_stream.push_back(static_cast<double>(set_bytes) / seconds_since(start) / 1e6);
    start = clock_type::now();
    const long b = load_with_fscanf(set_path, block);
    load_fscanf.push_back(static_cast<double>(set_bytes) / seconds_since(start) / 1e6);
    if (a != b) std::printf("load count mismatch: %ld vs %ld\n", a, b);

    start = clock_type::now();
    propagate_file(n, obs_path, dir + "/plain.res", 0);
    plain_loop.push_back(observations / seconds_since(start));
    for (std::size_t k = 0; k < counts.size(); ++k) {
      // The threads of the propagation run on cores of their own: the process may use that many.
      run_on(std::vector<int>(cores.begin(), cores.begin() + counts[k]), true);
      start = clock_type::now();
      propagate_file(n, obs_path, dir + "/waves.res", counts[k]);
      waves[k].push_back(observations / seconds_since(start));
      run_on(cores, false);
      // Compares sizes only, not contents. One mismatch keeps the flag false for all later runs.
      same = same && file_size(dir + "/waves.res") == file_size(dir + "/plain.res");
    }
  }
  // The children forked below inherit this mask, so their threads have all the cores.
  run_on(cores, true);
  const int most = counts.back();
  // The same network and thread count on files a factor of ten apart: growth that stays level
  // shows memory that does not follow the file's length.
  const long small_kib = propagation_memory_kib(n, small_path, dir + "/small.res", most);
  const long large_kib = propagation_memory_kib(n, obs_path, dir + "/large.res", most);
  run_on(cores, false);

  std::printf("\nfile work, median [min, max] over %d repetitions, ratios per repetition\n", repetitions);
  std::printf("training-set load (%.1f MB of text): program %s MB/s, fscanf %s MB/s, ratio %s\n",
              static_cast<double>(set_bytes) / 1e6, stats_text(summarise(load_stream), "%.0f").c_str(),
              stats_text(summarise(load_fscanf), "%.0f").c_str(),
              stats_text(summarise(ratios(load_stream, load_fscanf))).c_str());
  std::printf("propagation of %d observations of 64-32-10, file to file (%.0f MB of text); the plain loop "
              "(one observation after the other, as before the waves): %s obs/s\n",
              observations, static_cast<double>(file_size(obs_path)) / 1e6,
              stats_text(summarise(plain_loop), "%.0f").c_str());
  std::printf("  %-9s %-28s %-22s %s\n", "threads", "observations per second", "over the plain loop",
              "over one thread");
  // The first row divides the one-thread rates by themselves, so its last column reads 1.00.
  for (std::size_t k = 0; k < counts.size(); ++k)
    std::printf("  %-9d %-28s %-22s %s\n", counts[k], stats_text(summarise(waves[k]), "%.0f").c_str(),
                stats_text(summarise(ratios(waves[k], plain_loop))).c_str(),
                stats_text(summarise(ratios(waves[k], waves[0]))).c_str());
  if (cores.size() < 8) std::printf("  (%zu cores here: counts beyond them left out)\n", cores.size());
  std::printf("  results files %s\n", same ? "of equal size" : "DIFFER IN SIZE");
  std::printf("propagation peak memory growth on %d threads: %ld KiB for %d observations, %ld KiB for %d\n", most,
              small_kib, observations / 10, large_kib, observations);
  std::filesystem::remove_all(dir);
}

}  // namespace synova::bench
