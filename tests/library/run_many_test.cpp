// synova_run_many apart from its bits (threads_test.cpp holds those): the first faulting
// observation found whatever the threads, the outputs before it, the network left usable, the
// arguments refused, and the caller's floating-point environment kept.
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "library/library_support.hpp"
#include "support/temp_dir.hpp"

namespace synova::test {
namespace {

const float nan = std::numeric_limits<float>::quiet_NaN();

// The expected report comes from synova_run on the first faulting input alone; synova_run_many
// must then give the same text and index on every thread count.
TEST(LibraryRunMany, AFaultGivesTheFirstFaultingObservationAndLeavesTheNetworkUsable) {
  temp_dir dir;
  // The output's net input is -800 x the input: 0 gives 0.5, 1 overflows the exponential, and
  // a no-number is a floating-point fault.
  dir.write("net.wts", "@1.0 2\n2 1\n0 -800\n");
  const net_handle net = hold(synova_load(dir.file("net.wts").c_str(), nullptr, 0));
  ASSERT_NE(net, nullptr);
  constexpr long count = 2000;
  static const struct {
    const char* comment;
    // The faults may be listed in any order; first is the lowest index among them. With runs of 32
    // observations, 35 and 40 both fall in the run from 32 to 63, while 70 and 1500 lie in runs
    // far apart.
    std::vector<std::pair<long, float>> faulty;  // observations and their inputs
    long first;
  } cases[] = {
      {"two faults far apart, in different threads' shares", {{1500, 1.0f}, {70, 1.0f}}, 70},
      {"a no-number after an overflow in the same run", {{40, nan}, {35, 1.0f}}, 35},
      {"a no-number before an overflow", {{36, nan}, {1900, 1.0f}}, 36},
      {"the first observation", {{0, 1.0f}}, 0},
      {"the last observation", {{count - 1, nan}}, count - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    std::vector<float> x(count, 0.0f);
    // All other inputs stay 0 and give exactly 0.5, which is why the outputs can be compared
    // without a tolerance.
    for (const auto& [at, value] : c.faulty) x[static_cast<std::size_t>(at)] = value;
    float ignored = 0.0f;
    ASSERT_EQ(synova_run(net.get(), &x[static_cast<std::size_t>(c.first)], &ignored), SYNOVA_FAULT);
    // Copied into a string, since the calls below fault on the same network and their reports are
    // compared with this one.
    const std::string report = synova_fault(net.get());
    for (const int threads : {1, 4, 0}) {
      SCOPED_TRACE(threads);
      std::vector<float> y(count, -7.0f);
      long fault_at = -7;
      ASSERT_EQ(synova_run_many(net.get(), x.data(), count, y.data(), threads, &fault_at), SYNOVA_FAULT);
      EXPECT_EQ(fault_at, c.first);
      EXPECT_EQ(synova_fault(net.get()), report);
      // Only outputs before the first fault are promised; those from it onwards are not checked.
      // When first is 0 the loop checks nothing.
      for (long o = 0; o < c.first; ++o) ASSERT_EQ(y[static_cast<std::size_t>(o)], 0.5f) << o;
      // The same network straight after its fault, on just the observations before it: 70 of them
      // in the first case. When first is 0 this is a call with no observations, which also
      // succeeds.
      EXPECT_EQ(synova_run_many(net.get(), x.data(), c.first, y.data(), threads, nullptr), SYNOVA_OK);
    }
  }
  // fault_at may be null.
  const float one = 1.0f;
  float y = 0.0f;
  EXPECT_EQ(synova_run_many(net.get(), &one, 1, &y, 1, nullptr), SYNOVA_FAULT);
}

TEST(LibraryRunMany, RefusesArgumentsOutOfRange) {
  const int counts[] = {2, 3, 1};
  const net_handle net = hold(synova_create(3, counts, 1, 1.0f));
  ASSERT_NE(net, nullptr);
  const float x[] = {0, 1};
  float y = -7.0f;
  long fault_at = -7;
  // The calls run while this array is being filled, so y and fault_at are checked once, after all
  // of them. The huge count is refused because its size in bytes cannot be represented: with a
  // 64-bit long, about 2^62 observations of 2 floats come to 2^65 bytes.
  const struct {
    const char* comment;
    int status;
  } refused[] = {
      {"no network", synova_run_many(nullptr, x, 1, &y, 0, &fault_at)},
      {"no inputs", synova_run_many(net.get(), nullptr, 1, &y, 0, &fault_at)},
      {"no outputs", synova_run_many(net.get(), x, 1, nullptr, 0, &fault_at)},
      {"a negative count", synova_run_many(net.get(), x, -1, &y, 0, &fault_at)},
      {"arrays larger than an address reaches", synova_run_many(net.get(), x, std::numeric_limits<long>::max() / 2, &y, 0, &fault_at)},
      {"negative threads", synova_run_many(net.get(), x, 1, &y, -1, &fault_at)},
      {"more threads than any face takes", synova_run_many(net.get(), x, 1, &y, 1025, &fault_at)},
  };
  for (const auto& r : refused) EXPECT_EQ(r.status, SYNOVA_INVALID) << r.comment;
  EXPECT_EQ(y, -7.0f);
  EXPECT_EQ(fault_at, -7);
  // No observation needs no array.
  EXPECT_EQ(synova_run_many(net.get(), nullptr, 0, nullptr, 0, &fault_at), SYNOVA_OK);
  // Success does not write fault_at, so a caller must go by the status and not by the index.
  EXPECT_EQ(fault_at, -7);
  // A network without inputs needs none.
  const int no_input[] = {0, 2};
  const net_handle constant = hold(synova_create(2, no_input, 1, 1.0f));
  float pair[2] = {-7.0f, -7.0f};
  // 1024 threads is the most accepted, as 1025 is refused above, and it may exceed the number of
  // observations.
  EXPECT_EQ(synova_run_many(constant.get(), nullptr, 1, pair, 1024, nullptr), SYNOVA_OK);
  EXPECT_NE(pair[1], -7.0f);
}

// Unlike a fault in a run, a fault in training stays with the network: a later run reports the
// training's text, gives observation 0 as the faulting one and writes no output.
TEST(LibraryRunMany, AnUnusableNetworkGivesItsTrainingFault) {
  const int counts[] = {1, 1};
  const net_handle net = hold(synova_create(2, counts, 3, 1e30f));
  // One pair, an input and its target; the run below takes the same array as its single input and
  // reads only the first float.
  const float pair[] = {1e30f, 0.0f};
  ASSERT_EQ(synova_train(net.get(), pair, 1, 1e30f, 0.0f, 1000, nullptr, nullptr), SYNOVA_FAULT);
  const std::string report = synova_fault(net.get());
  float y = -7.0f;
  long fault_at = -7;
  EXPECT_EQ(synova_run_many(net.get(), pair, 1, &y, 0, &fault_at), SYNOVA_FAULT);
  EXPECT_EQ(fault_at, 0);
  EXPECT_EQ(y, -7.0f);
  EXPECT_EQ(synova_fault(net.get()), report);
}

// On many threads too: the default environment's bits, and the caller's environment back.
TEST(LibraryRunMany, TheCallersFloatingPointEnvironmentIsKept) {
  const int counts[] = {40, 201, 12};
  const net_handle net = hold(synova_create(3, counts, 2, 1.0f));
  ASSERT_NE(net, nullptr);
  constexpr long count = 400;
  // 400 observations of 40 inputs make 16000 floats, and the 12 outputs of each make 4800.
  const std::vector<float> x = spread(count * 40, 9, -3.0f, 3.0f);
  // Gives the outputs as bit patterns, so that a difference in the last place or in the sign of a
  // zero counts. EXPECT is used because a failing ASSERT returns without a value, which a lambda
  // that returns a vector cannot do.
  const auto outputs = [&] {
    std::vector<float> y(count * 12);
    EXPECT_EQ(synova_run_many(net.get(), x.data(), count, y.data(), 4, nullptr), SYNOVA_OK);
    std::vector<std::uint32_t> bits;
    for (float v : y) bits.push_back(std::bit_cast<std::uint32_t>(v));
    return bits;
  };
  expect_the_callers_arithmetic_kept(outputs);
}

}  // namespace
}  // namespace synova::test
