#include "engine/thread_team.hpp"

#include <pthread.h>
#include <sched.h>
#include <xmmintrin.h>

#include <cassert>
#include <chrono>

#include "engine/cores.hpp"

namespace synova {

namespace {

// The sticky fault flags in MXCSR: invalid operation, division by zero, overflow.
constexpr unsigned fault_mask = 0x0D;
constexpr unsigned all_flags = 0x3F;

unsigned fault_flags_now() { return _mm_getcsr() & fault_mask; }

// Between two phases the caller works alone for a few microseconds (the small layers, the
// errors): a member waits for the next phase by spinning, for up to spin_time or until the
// team is told to rest, then sleeps. Waking a sleeper takes tens of microseconds, and longer
// on a virtual machine, whose host may give the core away meanwhile; so the spin outlasts any
// pause of the caller within a training run, and rest() ends it when the run ends. With more
// members than cores, a waiting member gives its core to the others at every look.
constexpr auto spin_time = std::chrono::milliseconds(50);

void pause_or_yield(bool yielding) {
  if (yielding) {
    std::this_thread::yield();
  } else {
    _mm_pause();
  }
}

// Calls done() until it is true, give_up() is true or spin_time has passed; returns done()'s
// last answer.
template <typename Done, typename GiveUp>
bool spin_until(Done done, GiveUp give_up, bool yielding) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (done()) return true;
      pause_or_yield(yielding);
    }
    if (give_up() || std::chrono::steady_clock::now() - start > spin_time) return done();
  }
}

// Waits until value is no longer seen and returns it; asleep counts those sleeping on it.
std::uint32_t await_change(const std::atomic<std::uint32_t>& value, std::uint32_t seen, std::atomic<int>& asleep,
                           const std::atomic<bool>& resting, bool yielding) {
  const auto changed = [&] { return value.load(std::memory_order_acquire) != seen; };
  const auto rest = [&] { return resting.load(std::memory_order_relaxed); };
  if (!spin_until(changed, rest, yielding)) {
    for (;;) {
      asleep.fetch_add(1);
      value.wait(seen);
      asleep.fetch_sub(1);
      if (changed()) break;
    }
  }
  return value.load(std::memory_order_acquire);
}

}  // namespace

thread_team::thread_team(int members, const std::vector<int>& cores)
    : members_(members < 1 ? 1 : members),
      // Members pinned to cores of their own have them; the others share the caller's.
      yielding_(static_cast<int>(cores.size()) < members_ && members_ > cores_available()),
      records_(static_cast<std::size_t>(members_)) {
  assert(members >= 1);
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
  // Every member has read `cores` before the caller goes on.
  for (int s = started_.load(); s < members_ - 1; s = started_.load()) started_.wait(s);
}

thread_team::~thread_team() { stop(); }

void thread_team::rest() { now_.resting.store(true, std::memory_order_relaxed); }

void thread_team::stop() {
  now_.stopping.store(true);
  now_.phase.fetch_add(1);
  if (sleepers_.load() > 0) now_.phase.notify_all();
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
  started_.fetch_add(1);
  started_.notify_all();
  std::uint32_t seen = 0;
  for (;;) {
    seen = await_change(now_.phase, seen, sleepers_, now_.resting, yielding_);
    if (now_.stopping.load()) return;
    std::size_t chunks = 0;
    erased_job job = nullptr;
    const void* context = nullptr;
    bool whole_runs = true;
    if (job_of(seen, chunks, job, context, whole_runs)) take_chunks(member, seen, chunks, job, context, whole_runs);
  }
}

// Read as a sequence lock: the job is the phase's when `writing` names the phase before and
// after it is read.
bool thread_team::job_of(std::uint32_t phase, std::size_t& chunks, erased_job& job, const void*& context,
                         bool& whole_runs) const {
  if (now_.writing.load(std::memory_order_acquire) != 2 * phase) return false;
  chunks = now_.chunks.load(std::memory_order_relaxed);
  job = now_.job.load(std::memory_order_relaxed);
  context = now_.context.load(std::memory_order_relaxed);
  whole_runs = now_.whole_runs.load(std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_acquire);
  return now_.writing.load(std::memory_order_relaxed) == 2 * phase;
}

// A member still in an earlier phase has that phase's job (job_of) and takes no chunk once the
// phase is over: every run of it that has chunks then has a cursor of that phase or a later
// one. One that takes a chunk of its phase has the job of that phase, which cannot end before
// the chunk is done.
void thread_team::take_chunks(int member, std::uint32_t phase, std::size_t count, erased_job job,
                              const void* context, bool whole_runs) {
  member_record& own = records_[static_cast<std::size_t>(member)];
  const auto members = static_cast<std::size_t>(members_);
  std::uint32_t done = 0;
  for (std::size_t offset = 0; offset < members; ++offset) {
    const std::size_t m = (static_cast<std::size_t>(member) + offset) % members;
    std::atomic<std::uint64_t>& chunks = records_[m].chunks;
    for (std::uint64_t now = chunks.load(std::memory_order_acquire);;) {
      const auto at = static_cast<std::uint32_t>(now >> 32);
      std::size_t next = (now >> 16) & 0xFFFF;
      std::size_t end = now & 0xFFFF;
      if (at != phase) {
        if (static_cast<std::int32_t>(phase - at) < 0) break;  // a later phase's
        next = count * m / members;
        end = count * (m + 1) / members;
      }
      if (next >= end) break;
      const std::size_t taken = offset == 0 && whole_runs ? end - next : 1;
      const std::uint64_t claimed = cursor(phase, next + taken, end);
      if (!chunks.compare_exchange_weak(now, claimed, std::memory_order_acq_rel)) continue;
      if (done == 0) {
        own.flags = 0;
        own.fault = nullptr;
      }
      try {
        job(context, member, next, next + taken);
      } catch (...) {
        if (!own.fault || next < own.fault_chunk) {
          own.fault = std::current_exception();
          own.fault_chunk = next;
        }
      }
      // The caller's flags stay in its own arithmetic; the others' are handed over.
      if (member != 0) {
        own.flags |= fault_flags_now();
        _mm_setcsr(_mm_getcsr() & ~fault_mask);
      }
      done += static_cast<std::uint32_t>(taken);
      own.done.store(static_cast<std::uint64_t>(phase) << 32 | done, std::memory_order_release);
      now = chunks.load(std::memory_order_acquire);
    }
  }
}

bool thread_team::all_done(std::uint32_t phase, std::size_t chunks) const {
  std::size_t done = 0;
  for (const member_record& r : records_) {
    const std::uint64_t d = r.done.load(std::memory_order_acquire);
    if ((d >> 32) == phase) done += d & 0xFFFFFFFF;
  }
  return done == chunks;
}

void thread_team::run_erased(std::size_t chunks, bool whole_runs, erased_job job, const void* context,
                             erased_first first, const void* first_context) {
  assert(chunks <= most_chunks && "a cursor holds a chunk's number in 16 bits");
  const std::uint32_t phase = now_.phase.load(std::memory_order_relaxed) + 1;
  now_.writing.store(2 * phase - 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  now_.chunks.store(static_cast<std::uint32_t>(chunks), std::memory_order_relaxed);
  now_.job.store(job, std::memory_order_relaxed);
  now_.context.store(context, std::memory_order_relaxed);
  now_.whole_runs.store(whole_runs, std::memory_order_relaxed);
  if (phase % refresh_phases == 0) {
    const auto members = static_cast<std::size_t>(members_);
    for (std::size_t m = 0; m < members; ++m) {
      records_[m].chunks.store(cursor(phase, chunks * m / members, chunks * (m + 1) / members),
                               std::memory_order_relaxed);
      records_[m].done.store(0, std::memory_order_relaxed);
    }
  }
  now_.resting.store(false, std::memory_order_relaxed);
  now_.writing.store(2 * phase, std::memory_order_release);
  now_.phase.store(phase);  // publishes the job
  if (sleepers_.load() > 0) now_.phase.notify_all();
  std::exception_ptr first_fault;
  try {
    first(first_context);
  } catch (...) {
    first_fault = std::current_exception();
  }
  take_chunks(0, phase, chunks, job, context, whole_runs);
  while (!all_done(phase, chunks)) pause_or_yield(yielding_);
  finish_phase(phase);
  if (first_fault) std::rethrow_exception(first_fault);
}

void thread_team::finish_phase(std::uint32_t phase) {
  unsigned raised = 0;
  member_record* faulted = nullptr;
  for (member_record& r : records_) {
    if ((r.done.load(std::memory_order_relaxed) >> 32) != phase) continue;
    raised |= r.flags;
    if (r.fault && (faulted == nullptr || r.fault_chunk < faulted->fault_chunk)) faulted = &r;
  }
  if ((raised & ~_mm_getcsr()) != 0) _mm_setcsr(_mm_getcsr() | raised);
  // The records are left as they are, on the members' lines: one of an earlier phase counts
  // for none of this one, and every refresh_phases phases they are set to none.
  if (faulted != nullptr) {
    const std::exception_ptr fault = faulted->fault;
    for (member_record& r : records_) r.fault = nullptr;
    std::rethrow_exception(fault);
  }
}

}  // namespace synova
