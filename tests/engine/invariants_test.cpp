// The engine's checks of its own invariants. Where asserts are on (Debug and sanitizer builds),
// a broken precondition or a dispatch on a value it has no case for stops the program at once,
// before anything runs on it; the sanitizer builds keep them on.
#include <cassert>
#include <cstddef>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "engine/forward.hpp"
#include "engine/kernels.hpp"
#include "engine/thread_team.hpp"
#include "engine/trainer.hpp"
#include "support/network_builder.hpp"

namespace synova {
namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SYNOVA_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SYNOVA_TEST_SANITIZED 1
#endif

#ifdef NDEBUG
constexpr bool asserts_on = false;
#else
constexpr bool asserts_on = true;
#endif

// A build type that defines NDEBUG would leave the checks out of the sanitizer runs unseen.
TEST(EngineChecks, AreOnInSanitizerBuilds) {
#ifdef SYNOVA_TEST_SANITIZED
  EXPECT_TRUE(asserts_on) << "a sanitizer build with NDEBUG defined";
#else
  GTEST_SKIP() << "not a sanitizer build";
#endif
}

trainer_plan plan_of(kernel_path path, int threads) {
  trainer_plan plan;
  plan.path = path;
  plan.threads = threads;
  return plan;
}

struct broken_case {
  const char* name;
  const char* message;  // what the failed check says
  bool needs_avx2;
  void (*run)();
};

const kernel_path no_path = static_cast<kernel_path>(7);

static const broken_case broken_cases[] = {
    // Dispatches on a path with no case for it.
    {"the name of no path", "one of the four", false, [] { path_name(no_path); }},
    {"whether no path is available", "one of the four", false, [] { path_available(no_path); }},
    // Only the vector paths share a pair's work among threads.
    {"the scalar path on four threads", "only the vector paths", false,
     [] {
       test::scoped_network n({3, 4, 1});
       trainer t(n.get(), plan_of(kernel_path::scalar, 4));
     }},
    // A plan for a path held back by a limit, as on a processor without it.
    {"a path beyond the limit", "path_available", true,
     [] {
       limit_paths(kernel_path::scalar);
       test::scoped_network n({3, 4, 1});
       trainer t(n.get(), plan_of(kernel_path::avx2, 1));
     }},
    {"a network of one layer", "a network to train", false,
     [] {
       network n;
       n.N = 1;
       trainer t(n, trainer_plan{});
     }},
    // The forward pass takes the input layer's bias node as 1.0 from the caller.
    {"an input bias node of 0.5", "bias node is 1.0", false,
     [] {
       test::scoped_network n({3, 2});
       n->X[0]->Matrix[0][0] = 0.5f;
       forward_propagate(n.get());
     }},
    // A team's cursors hold a chunk's number in 16 bits.
    {"more chunks than a phase holds", "16 bits", false,
     [] {
       thread_team team(1, {});
       team.run(thread_team::most_chunks + 1, [](int, std::size_t) {});
     }},
    // A kernel's own precondition.
    {"hidden sums of columns from 5 to 3", "first <= end", true,
     [] {
       const std::vector<double> packed(4 * 8, 0.0);
       const float delta[4] = {};
       float sums[8];
       kernels::hidden_sums_avx2(packed.data(), 4, 8, 5, 3, delta, sums);
     }},
};

TEST(EngineChecksDeathTest, ABrokenInvariantStopsTheProgram) {
  if (!asserts_on) GTEST_SKIP() << "asserts are off in this build";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const bool avx2 = path_available(kernel_path::avx2);
  for (const broken_case& c : broken_cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_avx2 && !avx2) continue;
    EXPECT_DEATH(c.run(), c.message);
  }
}

}  // namespace
}  // namespace synova
