// The team that shares a phase's chunks: every chunk runs exactly once in every phase, whatever
// the members' pace (members crowded on one core fall behind and leave their chunks to the
// others); the exception of the lowest chunk is raised and the team goes on; the fault flags a
// member raises reach the caller; a chunk at a time, a member that stops in its own run leaves
// the rest of it to the others.
#include <sched.h>

#include <atomic>
#include <cfenv>
#include <chrono>
#include <cmath>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/thread_team.hpp"

namespace synova {
namespace {

// Runs the test's body with the calling thread, and so the members it starts, on one core.
class one_core {
 public:
  one_core() {
    sched_getaffinity(0, sizeof before_, &before_);
    cpu_set_t only;
    CPU_ZERO(&only);
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &before_)) {
        CPU_SET(c, &only);
        break;
      }
    sched_setaffinity(0, sizeof only, &only);
  }
  ~one_core() { sched_setaffinity(0, sizeof before_, &before_); }
  one_core(const one_core&) = delete;
  one_core& operator=(const one_core&) = delete;

 private:
  cpu_set_t before_;
};

void expect_every_chunk_once(thread_team& team, int phases) {
  std::mt19937 rng(5);
  std::vector<std::atomic<int>> runs(200);
  std::vector<std::atomic<int>> by_member(static_cast<std::size_t>(team.members()));
  for (int phase = 0; phase < phases; ++phase) {
    const std::size_t chunks = rng() % runs.size();
    for (auto& r : runs) r.store(0);
    team.run(chunks, [&](int member, std::size_t chunk) {
      runs[chunk].fetch_add(1);
      by_member[static_cast<std::size_t>(member)].fetch_add(1);
      volatile double x = 1.0;
      for (std::size_t i = 0; i < chunk * 20; ++i) x = x * 1.0000001;
    });
    for (std::size_t c = 0; c < runs.size(); ++c)
      ASSERT_EQ(runs[c].load(), c < chunks ? 1 : 0) << "phase " << phase << " chunk " << c << " of " << chunks;
  }
  int total = 0;
  for (const auto& m : by_member) total += m.load();
  EXPECT_GT(total, 0);
}

TEST(ThreadTeam, EveryChunkRunsOnceInEveryPhase) {
  for (int members : {1, 2, 3, 8}) {
    SCOPED_TRACE(members);
    thread_team team(members, {});
    ASSERT_NO_FATAL_FAILURE(expect_every_chunk_once(team, 3000));
  }
}

// Runs of chunks: together they take every chunk once, and a member on time takes what is left
// of its own run in one piece.
TEST(ThreadTeam, RunsOfChunksTakeEveryChunkOnce) {
  for (int members : {1, 3, 8}) {
    SCOPED_TRACE(members);
    thread_team team(members, {});
    std::vector<std::atomic<int>> runs(97);
    int whole_runs = 0;
    for (int phase = 0; phase < 500; ++phase) {
      for (auto& r : runs) r.store(0);
      std::atomic<int> longest{0};
      team.run_runs(runs.size(), [&](int, std::size_t from, std::size_t to) {
        ASSERT_LT(from, to);
        ASSERT_LE(to, runs.size());
        for (std::size_t c = from; c < to; ++c) runs[c].fetch_add(1);
        for (int now = longest.load(); static_cast<int>(to - from) > now;)
          longest.compare_exchange_weak(now, static_cast<int>(to - from));
      });
      for (std::size_t c = 0; c < runs.size(); ++c) ASSERT_EQ(runs[c].load(), 1) << "phase " << phase << " chunk " << c;
      if (longest.load() >= static_cast<int>(runs.size()) / members) ++whole_runs;
    }
    EXPECT_GT(whole_runs, 0);
  }
}

// A cursor untouched since an earlier phase stands for its member's whole run: members whose runs
// stay empty for more than the 65536 phases after which the cursors are set again, then get
// chunks, are not taken for ones of a later phase, and a phase's work runs once.
TEST(ThreadTeam, RunsLeftEmptyForManyPhasesAreStillTaken) {
  thread_team team(4, {});
  std::atomic<int> ran{0};
  for (int phase = 0; phase < 70000; ++phase) team.run_runs(1, [&](int, std::size_t from, std::size_t to) {
    ran.fetch_add(static_cast<int>(to - from));
  });
  EXPECT_EQ(ran.load(), 70000);
  ASSERT_NO_FATAL_FAILURE(expect_every_chunk_once(team, 300));
}

TEST(ThreadTeam, MembersThatFallBehindLeaveTheirChunksToTheOthers) {
  const one_core crowded;
  for (int members : {2, 5, 8}) {
    SCOPED_TRACE(members);
    thread_team team(members, {});
    ASSERT_NO_FATAL_FAILURE(expect_every_chunk_once(team, 400));
    // Resting between phases changes nothing but where the members wait.
    team.rest();
    ASSERT_NO_FATAL_FAILURE(expect_every_chunk_once(team, 50));
  }
}

// A chunk at a time, a member that stops in the first chunk of its own run leaves the rest of
// it to the others: here the caller, which waits (in first) until member 1 is in chunk 5, takes
// its own run 0-4 and then 6-9, while member 1 waits in 5 until they are done.
TEST(ThreadTeam, AChunkAtATimeAMemberThatStopsLeavesTheRestOfItsRun) {
  thread_team team(2, {});
  const auto wait_for = [](const auto& done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done() && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
    return done();
  };
  int phases_with_member_1_in_chunk_5 = 0;
  for (int phase = 0; phase < 20 && phases_with_member_1_in_chunk_5 < 3; ++phase) {
    std::atomic<bool> member_1_in_5{false};
    std::atomic<int> after_5_by_caller{0};
    std::atomic<int> ran{0};
    bool waited_in_vain = false;
    team.run(
        10,
        [&](int member, std::size_t chunk) {
          ran.fetch_add(1);
          if (chunk > 5 && member == 0) after_5_by_caller.fetch_add(1);
          if (chunk == 5 && member == 1) {
            member_1_in_5.store(true);
            waited_in_vain = !wait_for([&] { return after_5_by_caller.load() == 4; });
          }
        },
        [&] { wait_for([&] { return member_1_in_5.load(); }); });
    ASSERT_EQ(ran.load(), 10);
    if (!member_1_in_5.load()) continue;  // member 1 came too late to take a chunk
    ++phases_with_member_1_in_chunk_5;
    EXPECT_FALSE(waited_in_vain) << "phase " << phase;
    EXPECT_EQ(after_5_by_caller.load(), 4) << "phase " << phase;
  }
  EXPECT_GT(phases_with_member_1_in_chunk_5, 0);
}

TEST(ThreadTeam, TheLowestChunksExceptionIsRaisedOnceEveryChunkIsDone) {
  thread_team team(4, {});
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> done{0};
    try {
      team.run(40, [&](int, std::size_t chunk) {
        done.fetch_add(1);
        if (chunk == 31 || chunk == 7 || chunk == 22) throw std::runtime_error(std::to_string(chunk));
      });
      FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "7");
    }
    EXPECT_EQ(done.load(), 40);
  }
  // The team goes on after it, with no fault left over.
  EXPECT_NO_THROW(team.run(40, [](int, std::size_t) {}));
  // An exception of the caller's first work comes after the chunks are done.
  std::atomic<int> done{0};
  EXPECT_THROW(team.run(
                   10, [&](int, std::size_t) { done.fetch_add(1); }, [] { throw std::logic_error("first"); }),
               std::logic_error);
  EXPECT_EQ(done.load(), 10);
}

TEST(ThreadTeam, TheFaultFlagsOfEveryMemberReachTheCaller) {
  thread_team team(4, {});
  for (int round = 0; round < 200; ++round) {
    std::feclearexcept(FE_ALL_EXCEPT);
    std::atomic<bool> other_raised{false};
    // Only members other than the caller divide by zero; a round in which the caller took
    // every chunk proves nothing and is not counted.
    team.run(16, [&](int member, std::size_t) {
      if (member == 0) return;
      volatile double zero = 0.0;
      volatile double q = 1.0 / zero;
      (void)q;
      other_raised.store(true);
    });
    if (other_raised.load()) {
      ASSERT_NE(std::fetestexcept(FE_DIVBYZERO), 0) << "round " << round;
    } else {
      ASSERT_EQ(std::fetestexcept(FE_DIVBYZERO), 0);
    }
  }
  std::feclearexcept(FE_ALL_EXCEPT);
}

}  // namespace
}  // namespace synova
