// A team of threads that run the phases of a pair together: the caller is member 0, and a
// phase ends when every member has done its part. Each value is still formed by one member, one
// chain in the plain order, so the bits do not depend on how many members there are or which
// does what. The floating-point flags the other members raise are handed to the caller's
// arithmetic at the end of each phase.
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
  // members >= 1 (1: the caller alone, no thread). Member i >= 1 is pinned to cores[i] when
  // there is one. Throws std::system_error when the threads cannot be had.
  thread_team(int members, const std::vector<int>& cores);
  ~thread_team();
  thread_team(const thread_team&) = delete;
  thread_team& operator=(const thread_team&) = delete;

  int members() const { return members_; }

  // Runs job(member) on every member and returns when all have finished; the flags the members
  // raised are then the caller's. An exception of a job is raised here once every member has
  // finished, the lowest member's.
  template <typename Job>
  void run(const Job& job) {
    run_erased([](const void* context, int member) { (*static_cast<const Job*>(context))(member); }, &job);
  }

 private:
  using erased_job = void (*)(const void*, int);
  void run_erased(erased_job job, const void* context);
  void work(int member, const std::vector<int>& cores, unsigned control);
  void stop();
  void await_members(std::uint32_t phase);
  void finish_phase();

  // Each member's record of the last phase, on a cache line of its own.
  struct alignas(64) member_record {
    unsigned flags = 0;  // fault flags at its end
    std::exception_ptr fault;
    std::atomic<std::uint32_t> finished{0};  // the last phase it finished
  };

  int members_;
  bool yielding_;  // more members than cores: a waiting member lets the others run
  std::vector<member_record> records_;
  erased_job job_ = nullptr;
  const void* context_ = nullptr;
  alignas(64) std::atomic<std::uint32_t> phase_{0};  // counts phases started; changes to start one
  std::atomic<int> sleepers_{0};                     // members asleep waiting for a phase
  bool stopping_ = false;                            // written before the last phase change
  std::atomic<int> caller_asleep_{0};               // the caller sleeps waiting for the members
  std::vector<std::thread> threads_;
};

}  // namespace synova
