// The training tables: the engine against the reference on one core; every path on the nets
// of the path table with the path the trainer chooses; and training on 1, 2, 4 and 8 threads.
#include "training_tables.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "bench_support.hpp"
#include "clock_rate.hpp"

namespace synova::bench {

namespace {

// Turns pairs per second into millions of connection updates per second: 200000 pairs on a net of
// 100 connections give 20. An empty vector, as for a path this processor lacks or a library not
// built in, prints as a dash.
std::string rate_text(const std::vector<double>& pairs_per_second, long connections) {
  if (pairs_per_second.empty()) return "-";
  std::vector<double> rates;
  for (const double r : pairs_per_second) rates.push_back(r * static_cast<double>(connections) / 1e6);
  return stats_text(summarise(rates), "%.0f");
}

// Cycles of the clock measured in the same repetition per connection update.
std::string cycles_text(const std::vector<double>& pairs_per_second, const std::vector<double>& clock_hz,
                        long connections) {
  // A first clock sample of zero means the clock could not be timed, and the column then shows a
  // dash instead of zeros.
  if (pairs_per_second.empty() || clock_hz.empty() || clock_hz.front() <= 0.0) return "-";
  std::vector<double> cycles;
  // Entry k of both vectors comes from the same repetition, so each rate is set against the clock
  // of its own turn. At 3e9 Hz, 1e6 pairs per second on 1000 connections cost 3 cycles each.
  for (std::size_t k = 0; k < pairs_per_second.size() && k < clock_hz.size(); ++k)
    cycles.push_back(clock_hz[k] / (pairs_per_second[k] * static_cast<double>(connections)));
  return stats_text(summarise(cycles));
}

// Both vectors must hold one entry per repetition in the same order, or the quotients would mix
// figures from different moments.
std::string ratio_text(const std::vector<double>& numerators, const std::vector<double>& denominators) {
  if (numerators.empty() || denominators.empty()) return "-";
  return stats_text(summarise(ratios(numerators, denominators)));
}

// With std::nullopt the trainer chooses its path itself; a named path forces it.
trainer_options one_thread(std::optional<kernel_path> path) { return options_for(1, path); }

}  // namespace

// Measures everything first and prints afterwards. Data and weights are made once per net before
// any timing, so each variant and repetition of a net starts from the same ones.
void engine_table(int repetitions) {
  const std::vector<net_case> cases = {
      {"2-3-1", {2, 3, 1}},           {"8-16-8", {8, 16, 8}},         {"64-32-10", {64, 32, 10}},
      {"256-128-10", {256, 128, 10}}, {"784-256-10", {784, 256, 10}},
  };
  std::mt19937 rng(2026);
  std::vector<data_set> sets;
  std::vector<std::vector<std::vector<float>>> weights;
  for (const auto& c : cases) {
    sets.push_back(make_data(c, rng));
    weights.push_back(initial_weights(c, rng));
  }
  // The order is fixed by its uses: position p here is r.path[p], and the printed columns read
  // path[0] to path[3] as plain, scalar, avx2 and avx512. A new path also needs the size in
  // samples and the columns changed.
  const std::vector<kernel_path> paths = {kernel_path::plain, kernel_path::scalar, kernel_path::avx2,
                                          kernel_path::avx512};
  // Per net: reference, engine, each path, FANN, the engine with the keyboard polled.
  struct samples {
    std::vector<double> reference, engine, fann, polled;
    std::vector<double> clock_hz;  // timed just before the net's turns
    std::vector<std::vector<double>> path = std::vector<std::vector<double>>(4);
  };
  std::vector<samples> results(cases.size());
  std::vector<double> clock_ghz;  // each net's in each repetition, on the core the table runs on
  // Repetitions are the outer loop, so the samples of one net are spread over the whole run and a
  // slow spell of the machine touches all nets a little rather than one net wholly.
  for (int rep = 0; rep < repetitions; ++rep) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      samples& r = results[i];
      r.clock_hz.push_back(measured_clock_hz());
      clock_ghz.push_back(r.clock_hz.back() / 1e9);
      std::vector<training_run> runs = {reference_run(cases[i], sets[i], weights[i]),
                                        engine_run(cases[i], sets[i], weights[i], one_thread(std::nullopt))};
      // Runs parallel to runs: into[v] is the vector that receives the rate of runs[v]. Whatever
      // is added to one must be added to the other in the same order. The pointers stay valid
      // because results is not resized after this.
      std::vector<std::vector<double>*> into = {&r.reference, &r.engine};
      // A path that is not available adds no run, so its vector stays empty and its column shows a
      // dash.
      for (std::size_t p = 0; p < paths.size(); ++p)
        if (path_available(paths[p])) {
          runs.push_back(engine_run(cases[i], sets[i], weights[i], one_thread(paths[p])));
          into.push_back(&r.path[p]);
        }
      // Only the first net is also run with the keyboard tested before each pair; the closing line
      // of the table reads results[0].polled, so this index and that one belong together.
      if (i == 0) {
        runs.push_back(engine_run(cases[i], sets[i], weights[i], one_thread(std::nullopt), true));
        into.push_back(&r.polled);
      }
#ifdef SYNOVA_BENCH_FANN
      runs.push_back(fann_run(cases[i], sets[i]));
      into.push_back(&r.fann);
#endif
      // All variants of the net take turns within this one call, which is what lets the ratios
      // below be formed repetition by repetition.
      const std::vector<double> rates = interleaved(runs);
      for (std::size_t v = 0; v < runs.size(); ++v) into[v]->push_back(rates[v]);
    }
  }

  std::printf("\none core: millions of connection-updates per second, median [min, max]; ratios per repetition\n");
  const double reported = reported_clock_hz();
  // front() needs at least one sample, so repetitions must be 1 or more.
  if (clock_ghz.front() > 0.0)
    std::printf("clock %s GHz, timed on a chain of dependent additions before each net's turns (cpu MHz in "
                "/proc/cpuinfo: %s)\nengine cycles: cycles of that clock per connection update (a weight of the "
                "pair, as conn counts them: its term of the forward sum, of the error sum and its update)\n",
                stats_text(summarise(clock_ghz), "%.3f").c_str(),
                reported > 0.0 ? std::to_string(static_cast<long>(reported / 1e6 + 0.5)).c_str() : "not given");
  else
    std::printf("clock: no chain of additions to time on this processor; engine cycles not given\n");
  std::printf("%-11s %7s | %-16s %-16s %-16s %-16s %-16s %-16s %-16s | %-20s | %-20s %-18s\n", "net", "conn",
              "reference", "engine", "plain", "scalar", "avx2", "avx512", "FANN", "engine cycles", "engine/reference",
              "engine/FANN");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const samples& r = results[i];
    const long conn = cases[i].connections();
    // The strings are temporaries that live until the printf call ends, so their c_str() pointers
    // are good for the call but could not be kept beyond it.
    std::printf("%-11s %7ld | %-16s %-16s %-16s %-16s %-16s %-16s %-16s | %-20s | %-20s %-18s\n", cases[i].name, conn,
                rate_text(r.reference, conn).c_str(), rate_text(r.engine, conn).c_str(),
                rate_text(r.path[0], conn).c_str(), rate_text(r.path[1], conn).c_str(),
                rate_text(r.path[2], conn).c_str(), rate_text(r.path[3], conn).c_str(),
                rate_text(r.fann, conn).c_str(), cycles_text(r.engine, r.clock_hz, conn).c_str(),
                ratio_text(r.engine, r.reference).c_str(), ratio_text(r.engine, r.fann).c_str());
  }
  // Each polled rate is divided by the plain engine rate of the same repetition: 0.950 means that
  // testing the keyboard costs a twentieth of the speed.
  std::printf("%s with the keyboard tested before every pair (real system calls on an open pipe): %s of the rate "
              "without\n",
              cases[0].name, stats_text(summarise(ratios(results[0].polled, results[0].engine)), "%.3f").c_str());
}

// Unlike the engine table, this one finishes all repetitions of a net and prints its row before it
// goes on to the next.
void pass_loop_table(int repetitions) {
  const std::vector<net_case> cases = {
      {"2-3-1", {2, 3, 1}}, {"8-16-8", {8, 16, 8}}, {"64-32-10", {64, 32, 10}}, {"256-128-10", {256, 128, 10}}};
  std::mt19937 rng(2027);
  std::printf("\none core, the fastest path: the trainer alone against the pass loop over it (passes counted, each\n"
              "pass measured); millions of connection-updates per second, median [min, max]; loop/alone per repetition\n");
  std::printf("%-11s %7s | %-16s %-16s | %s\n", "net", "conn", "trainer alone", "pass loop", "loop/alone");
  for (const net_case& c : cases) {
    const data_set d = make_data(c, rng);
    const auto w = initial_weights(c, rng);
    std::vector<double> alone, looped;
    for (int rep = 0; rep < repetitions; ++rep) {
      // Both variants get the same data, weights and options and share one interleaved call, so
      // loop/alone shows the cost of the pass loop and not of a change in the machine. The order
      // here is the order of rates[0] and rates[1] below.
      std::vector<training_run> runs = {engine_run(c, d, w, one_thread(std::nullopt)),
                                        pass_loop_run(c, d, w, one_thread(std::nullopt))};
      const std::vector<double> rates = interleaved(runs);
      alone.push_back(rates[0]);
      looped.push_back(rates[1]);
    }
    std::printf("%-11s %7ld | %-16s %-16s | %s\n", c.name, c.connections(), rate_text(alone, c.connections()).c_str(),
                rate_text(looped, c.connections()).c_str(), stats_text(summarise(ratios(looped, alone)), "%.3f").c_str());
  }
}

void path_table(int repetitions) {
  const std::vector<net_case> cases = {
      {"2-3-1", {2, 3, 1}},       {"2-4-2", {2, 4, 2}},          {"4-5-3", {4, 5, 3}},     {"4-6-2", {4, 6, 2}},
      {"3-3-3-3", {3, 3, 3, 3}},  {"5-6-3", {5, 6, 3}},          {"8-8-4", {8, 8, 4}},     {"8-16-8", {8, 16, 8}},
      {"16-16-16", {16, 16, 16}}, {"64-32-10", {64, 32, 10}}, {"256-128-10", {256, 128, 10}},
  };
  // Holds only the paths this processor can run; the columns, the forced runs and the search for
  // the chosen path all follow its order. The plain path is not a candidate here.
  std::vector<kernel_path> paths;
  for (kernel_path p : {kernel_path::scalar, kernel_path::avx2, kernel_path::avx512})
    if (path_available(p)) paths.push_back(p);
  std::mt19937 rng(77);
  std::printf("\nthe path each net trains on (its choice, timed when a trainer starts) against the fastest here, one "
              "core;\nmillions of connection-updates per second, median [min, max]; chosen/fastest per repetition\n");
  std::printf("%-11s %6s |", "net", "conn");
  for (kernel_path p : paths) std::printf(" %-16s", path_name(p));
  std::printf(" | %-7s %-18s %s\n", "chosen", "chosen/fastest", "within 5%");
  for (const net_case& c : cases) {
    const data_set d = make_data(c, rng);
    const auto w = initial_weights(c, rng);
    const bench_network probe(c, w);
    // The trainer is a temporary, built only to ask which path it picks and gone at the end of the
    // statement. The choice is made once per net; the rates it is judged by come from the forced
    // runs below, not from this object.
    const kernel_path chosen = trainer(const_cast<bench_network&>(probe).get(), one_thread(std::nullopt)).path();
    std::vector<std::vector<double>> rates(paths.size());
    std::vector<double> relative;
    for (int rep = 0; rep < repetitions; ++rep) {
      std::vector<training_run> runs;
      for (kernel_path p : paths) runs.push_back(engine_run(c, d, w, one_thread(p)));
      const std::vector<double> r = interleaved(runs);
      for (std::size_t p = 0; p < paths.size(); ++p) rates[p].push_back(r[p]);
      // If the chosen path is not among those measured, find returns the end, the position equals
      // r.size() and the repetition counts as 0, so the row ends in NO instead of reading past the
      // rates.
      const auto at = static_cast<std::size_t>(std::find(paths.begin(), paths.end(), chosen) - paths.begin());
      // With rates of 90, 100 and 80 and the first path chosen, this repetition gives 0.9. The
      // fastest path is found anew in each repetition, so the value is at most 1.
      relative.push_back(at < r.size() ? r[at] / *std::max_element(r.begin(), r.end()) : 0.0);
    }
    std::printf("%-11s %6ld |", c.name, c.connections());
    for (const auto& r : rates) std::printf(" %-16s", rate_text(r, c.connections()).c_str());
    const stats s = summarise(relative);
    // The verdict rests on the median alone: one slow repetition does not turn it to NO.
    std::printf(" | %-7s %-18s %s\n", path_name(chosen), stats_text(s).c_str(), s.median >= 0.95 ? "yes" : "NO");
  }
}

// cores must not be empty: its first entry is where the caller is pinned, and the one-thread rate
// that the other columns are divided by exists only if at least one core is given.
void thread_table(int repetitions, const std::vector<int>& cores, bool pinned) {
  const std::vector<net_case> cases = {
      {"64-32-10", {64, 32, 10}},
      {"256-128-10", {256, 128, 10}},
      {"784-256-10", {784, 256, 10}},
      {"1024-1024-10", {1024, 1024, 10}},
  };
  constexpr double warm_up = 0.01;  // seconds before each slice, see engine_run
  std::vector<int> counts;
  // Six cores leave 1, 2 and 4. The count 1 has to stay first, since rates[0] is the denominator
  // of each row.
  for (int t : {1, 2, 4, 8})
    if (t <= static_cast<int>(cores.size())) counts.push_back(t);
  std::printf("\ntraining on threads, %s (%zu cores here%s); pairs per second as a multiple of one thread's,\n"
              "median [min, max] of the ratios per repetition; auto: the trainer's own count\n",
              pinned ? "each pinned to a core of its own" : "placed by the system", cores.size(),
              cores.size() < 8 ? ": the counts beyond them are left out" : "");
  // Unpinned threads may run on every core given; the caller stays on the first.
  if (!pinned) allow_cores(cores);
  std::printf("%-13s %8s %-16s |", "net", "conn", "1 thread Mupd/s");
  for (std::size_t k = 1; k < counts.size(); ++k) std::printf(" %-18s", (std::to_string(counts[k]) + " threads").c_str());
  std::printf(" %-18s %s\n", "auto", "auto picks");
  std::mt19937 rng(31);
  for (const net_case& c : cases) {
    const data_set d = make_data(c, rng);
    const auto w = initial_weights(c, rng);
    // One vector per fixed count and a last one for the automatic count, matching the order in
    // which runs is filled.
    std::vector<std::vector<double>> rates(counts.size() + 1);
    int picked = 0;
    for (int rep = 0; rep < repetitions; ++rep) {
      std::vector<training_run> runs;
      for (const int t : counts) {
        trainer_options o = options_for(t);
        if (pinned) o.cores = cores;
        runs.push_back(engine_run(c, d, w, o, false, warm_up));
      }
      trainer_options automatic = options_for(auto_threads);
      if (pinned) automatic.cores = cores;
      // Only the first repetition probes, and it does so before the net's first timed runs. The
      // wider core set is lifted again straight afterwards, so that the timed slices start from
      // the same pinning each time.
      if (rep == 0) {
        // The count is timed once, as in a program, on every usable core.
        allow_cores(cores);
        bench_network probe(c, w);
        // The probe supplies the number for the last column only; the timed run below asks for the
        // automatic count again instead of being given this one.
        picked = trainer(probe.get(), automatic).threads();
        pin_to(cores.front());
      }
      runs.push_back(engine_run(c, d, w, automatic, false, warm_up));
      const std::vector<double> r = interleaved(runs);
      for (std::size_t v = 0; v < r.size(); ++v) rates[v].push_back(r[v]);
    }
    std::printf("%-13s %8ld %-16s |", c.name, c.connections(), rate_text(rates[0], c.connections()).c_str());
    // Starts at 1 because column 0 is the base. The last entry is the automatic count, so its
    // ratio lands under the auto heading.
    for (std::size_t k = 1; k < rates.size(); ++k) std::printf(" %-18s", ratio_text(rates[k], rates[0]).c_str());
    std::printf(" %d\n", picked);
  }
  pin_to(cores.front());
}

namespace {

// A process spinning on each of the cores: the machine as busy as it gets. The spinners end with
// the object, or with the benchmark if it dies first.
class spinners {
 public:
  // Forks one child per requested core. A fork that fails is passed over, so count() tells how
  // many really run, which may be fewer than asked for.
  explicit spinners(std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
      const pid_t child = ::fork();
      if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // volatile makes each turn a real load and store, so the loop cannot be optimised away.
        // The child never leaves it, and so never returns into the benchmark's own code or prints
        // its copy of buffered output.
        volatile unsigned long turns = 0;
        for (;;) turns = turns + 1;
      }
      if (child > 0) children_.push_back(child);
    }
  }
  ~spinners() {
    // All are killed before the first wait, so they end together. The waits then reap them,
    // leaving no zombies and no spinner still running when the destructor returns.
    for (const pid_t child : children_) ::kill(child, SIGKILL);
    for (const pid_t child : children_) ::waitpid(child, nullptr, 0);
  }
  // A copy would hold the same process ids, and its destructor would signal them a second time,
  // when they might belong to other processes.
  spinners(const spinners&) = delete;
  spinners& operator=(const spinners&) = delete;
  std::size_t count() const { return children_.size(); }

 private:
  std::vector<pid_t> children_;
};

}  // namespace

void busy_table(int repetitions, const std::vector<int>& cores) {
  const std::vector<net_case> cases = {
      {"64-32-10", {64, 32, 10}}, {"256-128-10", {256, 128, 10}}, {"784-256-10", {784, 256, 10}}};
  // Nothing pinned, as in a program: the system places the trainer's threads among the spinners.
  allow_cores(cores);
  // Must come after allow_cores: a forked child inherits the caller's allowed cores, and a caller
  // still pinned to one core would put all the spinners there, leaving the others idle.
  const spinners load(cores.size());
  // Gives the spinners time to be running on their cores before a trainer chooses its count.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::printf("\ntraining on a busy machine (a spinning process on each of the %zu cores, nothing pinned): the\n"
              "trainer's own count (auto, chosen under the load) as a multiple of one thread's, median [min, max]\n",
              load.count());
  std::printf("%-13s %8s %-16s | %-18s %s\n", "net", "conn", "1 thread Mupd/s", "auto", "auto picks");
  std::mt19937 rng(41);
  for (const net_case& c : cases) {
    const data_set d = make_data(c, rng);
    const auto w = initial_weights(c, rng);
    bench_network probe(c, w);
    // Chosen while the spinners run, and before the timed runs of this net, so the number printed
    // is the trainer's answer to a busy machine.
    const int picked = trainer(probe.get(), options_for(auto_threads)).threads();
    std::vector<double> one, automatic;
    for (int rep = 0; rep < repetitions; ++rep) {
      std::vector<training_run> runs = {engine_run(c, d, w, options_for(1)), engine_run(c, d, w, options_for(auto_threads))};
      const std::vector<double> r = interleaved(runs);
      one.push_back(r[0]);
      automatic.push_back(r[1]);
    }
    std::printf("%-13s %8ld %-16s | %-18s %d\n", c.name, c.connections(), rate_text(one, c.connections()).c_str(),
                ratio_text(automatic, one).c_str(), picked);
  }
  // Returns the caller to the core the one-core tables expect. load is destroyed only after this,
  // on leaving the function, and its destructor waits for the spinners, so the next table does not
  // start among them.
  pin_to(cores.front());
}

}  // namespace synova::bench
