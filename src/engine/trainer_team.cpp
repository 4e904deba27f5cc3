#include "engine/trainer_team.hpp"

#include <pthread.h>
#include <chrono>
#include <sched.h>
#include <xmmintrin.h>


namespace synova {

namespace {

// The sticky fault flags in MXCSR: invalid operation, division by zero, overflow.
constexpr unsigned fault_mask = 0x0D;
constexpr unsigned all_flags = 0x3F;

unsigned fault_flags_now() { return _mm_getcsr() & fault_mask; }

// Between two phases the caller works alone for a few microseconds (the small layers, the
// errors): a member waits for the next phase by spinning for up to spin_time, then sleeps. With
// more members than cores, a waiting member gives its core to the others at every look.
constexpr auto spin_time = std::chrono::microseconds(200);

// Calls done() until it is true or spin_time has passed; returns its last answer.
template <typename Done>
bool spin_until(Done done, bool yielding) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (done()) return true;
      if (yielding) {
        std::this_thread::yield();
      } else {
        _mm_pause();
      }
    }
    if (std::chrono::steady_clock::now() - start > spin_time) return done();
  }
}

// Waits until value is no longer seen and returns it; asleep counts those sleeping on it.
std::uint32_t await_change(const std::atomic<std::uint32_t>& value, std::uint32_t seen, std::atomic<int>& asleep,
                           bool yielding) {
  const auto changed = [&] { return value.load(std::memory_order_acquire) != seen; };
  if (!spin_until(changed, yielding)) {
    for (;;) {
      asleep.fetch_add(1);
      value.wait(seen);
      asleep.fetch_sub(1);
      if (changed()) break;
    }
  }
  return value.load(std::memory_order_acquire);
}

// How many cores this process may run on.
int cores_available() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return CPU_COUNT(&set);
}

}  // namespace

thread_team::thread_team(int members, const std::vector<int>& cores)
    : members_(members < 1 ? 1 : members),
      // Members pinned to cores of their own have them; the others share the caller's.
      yielding_(static_cast<int>(cores.size()) < members_ && members_ > cores_available()),
      records_(static_cast<std::size_t>(members_)) {
  // The members round as the caller does.
  const unsigned control = _mm_getcsr() & ~all_flags;
  threads_.reserve(static_cast<std::size_t>(members_ - 1));
  try {
    for (int m = 1; m < members_; ++m) threads_.emplace_back([this, m, &cores, control] { work(m, cores, control); });
  } catch (...) {
    // No thread to be had: those started end, and the team is none.
    stop();
    throw;
  }
  // Every member has read `cores` before the first phase can end; until then the caller waits.
  run([](int) {});
}

thread_team::~thread_team() { stop(); }

void thread_team::stop() {
  stopping_ = true;
  phase_.fetch_add(1);
  if (sleepers_.load() > 0) phase_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void thread_team::work(int member, const std::vector<int>& cores, unsigned control) {
  if (static_cast<std::size_t>(member) < cores.size() && cores[static_cast<std::size_t>(member)] >= 0) {
    cpu_set_t only;
    CPU_ZERO(&only);
    CPU_SET(cores[static_cast<std::size_t>(member)], &only);
    pthread_setaffinity_np(pthread_self(), sizeof only, &only);
  }
  _mm_setcsr(control);
  std::uint32_t seen = 0;
  for (;;) {
    seen = await_change(phase_, seen, sleepers_, yielding_);
    if (stopping_) return;
    member_record& own = records_[static_cast<std::size_t>(member)];
    try {
      job_(context_, member);
    } catch (...) {
      own.fault = std::current_exception();
    }
    own.flags = fault_flags_now();
    _mm_setcsr(_mm_getcsr() & ~fault_mask);
    own.finished.store(seen);
    if (caller_asleep_.load() != 0) own.finished.notify_one();
  }
}

void thread_team::run_erased(erased_job job, const void* context) {
  if (members_ == 1) {
    job(context, 0);
    return;
  }
  job_ = job;
  context_ = context;
  for (member_record& r : records_) r.fault = nullptr;
  phase_.fetch_add(1);
  if (sleepers_.load() > 0) phase_.notify_all();
  member_record& own = records_[0];
  try {
    job(context, 0);
  } catch (...) {
    own.fault = std::current_exception();
  }
  own.flags = fault_flags_now();
  await_members(phase_.load(std::memory_order_relaxed));
  finish_phase();
}

void thread_team::await_members(std::uint32_t phase) {
  const auto all_finished = [&] {
    for (std::size_t m = 1; m < records_.size(); ++m)
      if (records_[m].finished.load(std::memory_order_acquire) != phase) return false;
    return true;
  };
  if (spin_until(all_finished, yielding_)) return;
  caller_asleep_.store(1);
  for (std::size_t m = 1; m < records_.size(); ++m)
    for (std::uint32_t now = records_[m].finished.load(); now != phase; now = records_[m].finished.load())
      records_[m].finished.wait(now);
  caller_asleep_.store(0);
}

void thread_team::finish_phase() {
  unsigned raised = 0;
  for (std::size_t m = 1; m < records_.size(); ++m) raised |= records_[m].flags;
  if ((raised & ~_mm_getcsr()) != 0) _mm_setcsr(_mm_getcsr() | raised);
  for (member_record& r : records_)
    if (r.fault) {
      const std::exception_ptr fault = r.fault;
      for (member_record& other : records_) other.fault = nullptr;
      std::rethrow_exception(fault);
    }
}

}  // namespace synova
