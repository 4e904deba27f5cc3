// synova_run_many: many observations in one call, on one thread or many. Each thread runs
// whole runs of observations on a network copy of its own, one observation at a time as
// synova_run does, so the outputs are synova_run's bits whatever the thread count.
#pragma GCC visibility push(default)
#include "synova.h"
#pragma GCC visibility pop

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/cores.hpp"
#include "engine/fault.hpp"
#include "engine/network_copy.hpp"
#include "engine/thread_team.hpp"
#include "engine/trainer.hpp"
#include "library/float_environment.hpp"
#include "library/network_handle.hpp"

namespace {

using synova::library::default_float_environment;

// A thread's share is taken a run of observations at a time.
constexpr std::size_t observations_per_run = 32;

// A thread of its own pays once its share of the multiplications is this large, a few
// milliseconds of work: starting a thread takes some 30 microseconds on a quiet machine but up
// to a scheduler's tick (4 ms) on a busy one, and its copy of the weights is made and packed.
constexpr double work_per_thread = 16.0 * 1024 * 1024;

std::size_t weight_count(const synova::network& n) {
  std::size_t count = 0;
  for (const synova::matrix* w : n.W) count += static_cast<std::size_t>(w->Rows) * static_cast<std::size_t>(w->Cols);
  return count;
}

// threads == 0: as many as pay, up to the cores this process may run on.
int threads_for(const synova::network& n, std::size_t count, int threads) {
  const std::size_t runs = (count + observations_per_run - 1) / observations_per_run;
  if (threads == 0) {
    const double work = static_cast<double>(count) * static_cast<double>(weight_count(n));
    const double paying = std::max(1.0, work / work_per_thread);
    const int cores = std::min(synova::cores_available(), synova::most_threads);
    threads = static_cast<int>(std::min(paying, static_cast<double>(cores)));
  }
  return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(threads), std::max<std::size_t>(runs, 1)));
}

// What stopped a member's runs: the lowest observation that met a fault, and the fault.
struct alignas(64) member_fault {
  bool met = false;
  std::size_t at = 0;
  std::string report;  // the engine's report; empty when memory could not be had
};

class many_runs {
 public:
  // Raises std::bad_alloc, std::system_error or the out_of_memory fault when the copies, their
  // runners or the threads cannot be had.
  many_runs(const synova::network& n, int threads)
      : inputs_(static_cast<std::size_t>(n.nodes_in_layer.front() - 1)),
        outputs_(static_cast<std::size_t>(n.nodes_in_layer.back())),
        faults_(static_cast<std::size_t>(threads)) {
    for (int m = 0; m < threads; ++m) {
      copies_.push_back(std::make_unique<synova::network_copy>(n));
      synova::network& copy = copies_.back()->get();
      if (m == 0) {
        passes_.push_back(std::make_unique<synova::trainer>(copy, synova::options_for(1)));
      } else {
        passes_.push_back(std::make_unique<synova::trainer>(copy, passes_.front()->path()));
      }
    }
    team_.emplace(threads, std::vector<int>{});
  }

  // Every observation of [0, count) up to the first fault; that fault, if one was met.
  const member_fault* run(const float* inputs, std::size_t count, float* outputs) {
    const std::size_t runs = (count + observations_per_run - 1) / observations_per_run;
    first_fault_.store(runs, std::memory_order_relaxed);
    // A phase takes at most most_chunks chunks: a chunk is then several runs.
    const std::size_t per = (runs + synova::thread_team::most_chunks - 1) / synova::thread_team::most_chunks;
    team_->run((runs + per - 1) / per, [&](int member, std::size_t chunk) {
      const auto m = static_cast<std::size_t>(member);
      for (std::size_t r = chunk * per; r < std::min(runs, (chunk + 1) * per); ++r) {
        // The runs after one that met a fault are not needed.
        if (r > first_fault_.load(std::memory_order_relaxed)) return;
        run_one(*passes_[m], faults_[m], r, inputs, std::min(count, (r + 1) * observations_per_run), outputs);
      }
    });
    // Every run before the lowest that met a fault has run whole.
    const member_fault* first = nullptr;
    for (const member_fault& f : faults_)
      if (f.met && (first == nullptr || f.at < first->at)) first = &f;
    return first;
  }

 private:
  void run_one(synova::trainer& pass, member_fault& f, std::size_t r, const float* inputs, std::size_t end,
               float* outputs) {
    static const float none = 0.0f;
    for (std::size_t o = r * observations_per_run; o < end; ++o) {
      std::string report;
      try {
        const float* y = pass.forward_only(inputs_ > 0 ? inputs + o * inputs_ : &none);
        synova::check_float_faults();
        std::copy(y, y + outputs_, outputs + o * outputs_);
        continue;
      } catch (const synova::engine_fault& fault) {
        if (fault.record().kind != synova::fault_kind::out_of_memory) report = fault.what();
      } catch (...) {
      }
      // The fault's flags are its own: the team hands none on to the caller.
      std::feclearexcept(FE_ALL_EXCEPT);
      if (!f.met || o < f.at) {
        f.met = true;
        f.at = o;
        f.report = std::move(report);
      }
      std::size_t seen = first_fault_.load(std::memory_order_relaxed);
      while (r < seen && !first_fault_.compare_exchange_weak(seen, r, std::memory_order_relaxed)) {
      }
      return;
    }
  }

  std::size_t inputs_;
  std::size_t outputs_;
  std::vector<std::unique_ptr<synova::network_copy>> copies_;
  std::vector<std::unique_ptr<synova::trainer>> passes_;  // one per member, on its copy
  std::vector<member_fault> faults_;                      // one per member
  std::optional<synova::thread_team> team_;
  std::atomic<std::size_t> first_fault_{0};  // the lowest run that met a fault so far
};

// The observations one after the other on the handle's own runner, as synova_run takes them.
int run_on_one(synova_network& net, const float* inputs, std::size_t count, float* outputs, long* fault_at) {
  const auto in = static_cast<std::size_t>(net.n.nodes_in_layer.front() - 1);
  const auto out = static_cast<std::size_t>(net.n.nodes_in_layer.back());
  static const float none = 0.0f;
  std::size_t o = 0;
  const int status = synova::library::on_runner(net, [&](synova::trainer& runner) {
    for (; o < count; ++o) {
      const float* y = runner.forward_only(in > 0 ? inputs + o * in : &none);
      synova::check_float_faults();
      std::copy(y, y + out, outputs + o * out);
    }
  });
  if (status == SYNOVA_FAULT && fault_at != nullptr) *fault_at = static_cast<long>(o);
  return status;
}

}  // namespace

int synova_run_many(synova_network* net, const float* inputs, long count, float* outputs, int threads, long* fault_at) {
  if (net == nullptr || count < 0 || threads < 0 || threads > synova::most_threads) return SYNOVA_INVALID;
  if (count == 0) return SYNOVA_OK;
  const auto in = static_cast<std::size_t>(net->n.nodes_in_layer.front() - 1);
  const auto out = static_cast<std::size_t>(net->n.nodes_in_layer.back());
  if (outputs == nullptr || (inputs == nullptr && in > 0)) return SYNOVA_INVALID;
  // Arrays that large cannot be: their sizes would not fit an address.
  if (static_cast<std::uint64_t>(count) > PTRDIFF_MAX / sizeof(float) / std::max(in, out)) return SYNOVA_INVALID;
  if (net->unusable) {
    if (fault_at != nullptr) *fault_at = 0;
    return SYNOVA_FAULT;
  }
  const auto observations = static_cast<std::size_t>(count);
  try {
    const default_float_environment arithmetic;
    // From a training's callback: on one thread, on the weights as they stand.
    if (net->training != nullptr) return run_on_one(*net, inputs, observations, outputs, fault_at);
    const int team = threads_for(net->n, observations, threads);
    // The handle's runner, synova_run's, may share a wide layer's work among threads of its own:
    // it serves where one thread is all that pays, and where a count is asked for if it takes one.
    bool on_runner = team == 1;
    if (on_runner && threads != 0) {
      if (!net->runner) net->runner.emplace(net->n);
      on_runner = net->runner->threads() == 1;
    }
    if (!on_runner) {
      std::optional<many_runs> runs;
      try {
        runs.emplace(net->n, team);
      } catch (...) {
        // Without the threads or their copies, the runner does the work.
      }
      if (runs) {
        const member_fault* f = runs->run(inputs, observations, outputs);
        if (f == nullptr) return SYNOVA_OK;
        if (f->report.empty()) return SYNOVA_NO_MEMORY;
        net->fault = f->report;
        if (fault_at != nullptr) *fault_at = static_cast<long>(f->at);
        return SYNOVA_FAULT;
      }
    }
    return run_on_one(*net, inputs, observations, outputs, fault_at);
  } catch (...) {
    return SYNOVA_NO_MEMORY;
  }
}
