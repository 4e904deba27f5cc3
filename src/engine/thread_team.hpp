// A team of threads that share the chunks of a phase: the caller is member 0. Each member first
// takes what is left of its own run of the chunks (all at once, in run_runs), the same at every
// phase so that the data of its chunks stay in its cache; then it helps, a chunk at a time, with
// the runs whose members have not yet come or not yet done them: a member slowed by the rest of
// the machine (or by the host of a virtual one) leaves its work to the others rather than
// holding them up. Each chunk is
// one member's work, so the bits do not depend on how many members there are or which does
// what. The floating-point flags the other members raise are handed to the caller's arithmetic
// at the end of each phase.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <thread>
#include <vector>

namespace synova {

class thread_team {
 public:
  // Up to this many chunks in a phase.
  static constexpr std::size_t most_chunks = 0xFFFF;

  // members >= 1 (1: the caller alone, no thread). Member i >= 1 is pinned to cores[i] when
  // there is one. Throws std::system_error when the threads cannot be had.
  thread_team(int members, const std::vector<int>& cores);
  ~thread_team();
  thread_team(const thread_team&) = delete;
  thread_team& operator=(const thread_team&) = delete;

  int members() const { return members_; }

  // Runs job(member, from, to) over runs of chunks [from, to) that take every chunk < chunks (at
  // most most_chunks) once, and returns when all are done; the flags the members raised are then
  // the caller's. The caller first runs first(), while the others start. An exception of a job
  // is raised here once every chunk is done: the one of the lowest run.
  template <typename Job, typename First>
  void run_runs(std::size_t chunks, const Job& job, const First& first) {
    const auto runs_job = [](const void* context, int member, std::size_t from, std::size_t to) {
      (*static_cast<const Job*>(context))(member, from, to);
    };
    const auto first_job = [](const void* context) { (*static_cast<const First*>(context))(); };
    run_erased(chunks, true, runs_job, &job, first_job, &first);
  }
  template <typename Job>
  void run_runs(std::size_t chunks, const Job& job) {
    run_runs(chunks, job, [] {});
  }

  // The same a chunk at a time, for chunks whose data no member keeps: job(member, chunk) for
  // every chunk < chunks, each member taking even its own run one chunk after the other, so that
  // a member that falls behind in it leaves the rest to the others. An exception of a job is
  // raised once every chunk is done: the one of the lowest chunk.
  template <typename Job, typename First>
  void run(std::size_t chunks, const Job& job, const First& first) {
    const auto chunk_job = [](const void* context, int member, std::size_t from, std::size_t) {
      (*static_cast<const Job*>(context))(member, from);
    };
    const auto first_job = [](const void* context) { (*static_cast<const First*>(context))(); };
    run_erased(chunks, false, chunk_job, &job, first_job, &first);
  }
  template <typename Job>
  void run(std::size_t chunks, const Job& job) {
    run(chunks, job, [] {});
  }

  // The members stop waiting for the next phase and sleep until it comes: for the end of a
  // run of phases, so that the cores they spin on go back to the rest of the machine.
  void rest();

 private:
  using erased_job = void (*)(const void*, int, std::size_t, std::size_t);
  using erased_first = void (*)(const void*);
  void run_erased(std::size_t chunks, bool whole_runs, erased_job job, const void* context, erased_first first,
                  const void* first_context);
  void work(int member, const std::vector<int>& cores, unsigned control);
  // Takes and runs chunks of `phase` until none is left to take: its own run (the rest of it at
  // once, with whole_runs), then the others' one by one.
  void take_chunks(int member, std::uint32_t phase, std::size_t chunks, erased_job job, const void* context,
                   bool whole_runs);
  bool all_done(std::uint32_t phase, std::size_t chunks) const;
  // The job of `phase` as the caller published it, or false when a later phase has replaced it.
  bool job_of(std::uint32_t phase, std::size_t& chunks, erased_job& job, const void*& context,
              bool& whole_runs) const;
  void stop();
  void finish_phase(std::uint32_t phase);

  // A member's run of chunks: the phase, the next chunk to take and the end, in one word, so
  // that a member still in an earlier phase can never take a chunk of this one. A cursor of an
  // earlier phase stands for the whole run of the phase: the caller need not write the cursors
  // (on the lines the members write) to start one. It does so once every refresh_phases phases,
  // so that no cursor grows so old that its phase number could pass for a later one.
  static std::uint64_t cursor(std::uint32_t phase, std::size_t next, std::size_t end) {
    return static_cast<std::uint64_t>(phase) << 32 | static_cast<std::uint64_t>(next) << 16 | end;
  }
  static constexpr std::uint32_t refresh_phases = 1u << 16;

  // Each member's record, on a cache line of its own: its run of chunks, and what it did in
  // the last phase it took chunks in.
  struct alignas(64) member_record {
    std::atomic<std::uint64_t> chunks{0};  // cursor()
    std::atomic<std::uint64_t> done{0};    // the phase << 32 | how many chunks it did in it
    unsigned flags = 0;                    // fault flags its chunks raised
    std::size_t fault_chunk = 0;           // the lowest run whose job threw, with its exception
    std::exception_ptr fault;
  };

  int members_;
  bool yielding_;  // more members than cores: a waiting member lets the others run
  std::vector<member_record> records_;
  // What the caller writes to start a phase, on one line that the waiting members read: a
  // member that sees the phase change takes it all in one transfer. `writing` is 2 x phase - 1
  // while the caller writes the job of a phase, 2 x phase once it is written.
  struct alignas(64) phase_line {
    std::atomic<std::uint32_t> phase{0};  // counts phases started; changes to start one
    std::atomic<std::uint32_t> writing{0};
    std::atomic<std::uint32_t> chunks{0};
    std::atomic<bool> whole_runs{true};
    std::atomic<bool> resting{false};  // told to sleep until the next phase
    std::atomic<bool> stopping{false};
    std::atomic<erased_job> job{nullptr};
    std::atomic<const void*> context{nullptr};
  };
  phase_line now_;
  alignas(64) std::atomic<int> sleepers_{0};  // members asleep waiting for a phase
  std::atomic<int> started_{0};                      // members that have read their core
  std::vector<std::thread> threads_;
};

}  // namespace synova
