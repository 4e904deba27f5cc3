// The interface's contract apart from the arithmetic: arguments refused, load and save failures
// and their messages, and the caller's floating-point environment left as it was. This file is
// also the header compiled as C++.
#include "synova.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "library/library_support.hpp"
#include "support/temp_dir.hpp"

namespace synova::test {
namespace {

// Both are refused as a rate or a tolerance; creation is also tried with the negative infinity.
const float inf = std::numeric_limits<float>::infinity();
const float nan = std::numeric_limits<float>::quiet_NaN();

// The counts leave out the extra node that the input layer gets: 32766 inputs make a layer of
// 32767, the largest signed 16-bit value, while 32767 inputs would make 32768. Hidden and output
// layers get no such node. Where a network is made, it must report the first and last counts as
// they were given.
TEST(LibraryInterface, CreationTakesTheCountsTheDialogueTakes) {
  static const struct {
    const char* comment;
    std::vector<int> counts;
    float rate;
    bool made;
  } cases[] = {
      {"the smallest network: no input, one output", {0, 1}, 1.0f, true},
      {"the largest counts", {32766, 1}, 1.0f, true},
      {"a negative input count", {-1, 1}, 1.0f, false},
      {"an input count whose layer width is beyond 16 bits", {32767, 1}, 1.0f, false},
      {"no output", {2, 0}, 1.0f, false},
      {"a hidden layer of no node", {2, 0, 1}, 1.0f, false},
      {"a hidden width beyond 16 bits", {2, 32768, 1}, 1.0f, false},
      {"one layer", {2}, 1.0f, false},
      {"a rate that is a NaN", {2, 1}, nan, false},
      {"an infinite rate", {2, 1}, -inf, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    // A refused creation gives a null handle, which never calls its deleter, so both outcomes can
    // be held alike.
    const net_handle net = hold(synova_create(static_cast<int>(c.counts.size()), c.counts.data(), 1, c.rate));
    EXPECT_EQ(net != nullptr, c.made);
    if (net) {
      EXPECT_EQ(synova_inputs(net.get()), c.counts.front());
      EXPECT_EQ(synova_outputs(net.get()), c.counts.back());
    }
  }
  EXPECT_EQ(synova_create(3, nullptr, 1, 1.0f), nullptr);
  const int many[] = {1, 1};
  // The array has two counts only, so the layer count must be refused before the counts are read;
  // otherwise the call would read past the array's end.
  EXPECT_EQ(synova_create(32768, many, 1, 1.0f), nullptr);
}

TEST(LibraryInterface, CallsRefuseArgumentsOutOfRange) {
  const int counts[] = {2, 3, 1};
  const net_handle net = hold(synova_create(3, counts, 1, 1.0f));
  ASSERT_NE(net, nullptr);
  // Two pairs, each of two inputs and one target.
  const float pairs[] = {0, 0, 0, 1, 1, 0};
  float out = 0.0f;
  // A value no training would report, so that a write by a refused call shows.
  long passes = -7;
  // The calls run while this table is built, from top to bottom, and all on the same network; the
  // loop below only compares their statuses.
  const struct {
    const char* comment;
    int status;
  } refused[] = {
      {"run: no network", synova_run(nullptr, pairs, &out)},
      {"run: no inputs", synova_run(net.get(), nullptr, &out)},
      {"run: no outputs", synova_run(net.get(), pairs, nullptr)},
      {"train: no network", synova_train(nullptr, pairs, 2, 1.0f, 0.1f, 10, &passes, nullptr)},
      {"train: no pairs", synova_train(net.get(), nullptr, 2, 1.0f, 0.1f, 10, &passes, nullptr)},
      {"train: no pair", synova_train(net.get(), pairs, 0, 1.0f, 0.1f, 10, &passes, nullptr)},
      {"train: no pass allowed", synova_train(net.get(), pairs, 2, 1.0f, 0.1f, 0, &passes, nullptr)},
      {"train: a rate that is a NaN", synova_train(net.get(), pairs, 2, nan, 0.1f, 10, &passes, nullptr)},
      {"train: an infinite tolerance", synova_train(net.get(), pairs, 2, 1.0f, inf, 10, &passes, nullptr)},
      {"save: no network", synova_save(nullptr, "x.wts")},
      {"save: no path", synova_save(net.get(), nullptr)},
  };
  for (const auto& r : refused) EXPECT_EQ(r.status, SYNOVA_INVALID) << r.comment;
  EXPECT_EQ(passes, -7);
  EXPECT_EQ(synova_inputs(nullptr), 0);
  EXPECT_EQ(synova_outputs(nullptr), 0);
  EXPECT_STREQ(synova_fault(nullptr), "");
  synova_free(nullptr);
  // Nothing refused touched the network: it still gives the created network's outputs.
  const net_handle fresh = hold(synova_create(3, counts, 1, 1.0f));
  // It starts different from out, so two runs that wrote nothing could not pass as equal.
  float expected = 1.0f;
  ASSERT_EQ(synova_run(fresh.get(), pairs, &expected), SYNOVA_OK);
  ASSERT_EQ(synova_run(net.get(), pairs, &out), SYNOVA_OK);
  EXPECT_EQ(out, expected);
}

TEST(LibraryInterface, LoadFailuresSayWhyInTheCommandLinesWords) {
  temp_dir dir;
  // The leading blank is the only flaw: widths 3 and 1 need three weights, and three are there.
  // The next file has the same widths but only two weights.
  dir.write("bad.wts", " @0.5 2 3 1 0 1 -1");
  dir.write("short.wts", "@0.5 2 3 1 0 1");
  const std::string bad = dir.file("bad.wts").string();
  const std::string missing = dir.file("missing.wts").string();
  const struct {
    const char* comment;
    std::string path;
    std::string message;
  } cases[] = {
      {"no such file", missing, missing + ": cannot open the network file: No such file or directory"},
      {"a directory", dir.path().string(), dir.path().string() + ": cannot open the network file: Is a directory"},
      {"the first byte is not @", bad, bad + ": This is not an architectural file."},
      {"a weight short", dir.file("short.wts").string(), dir.file("short.wts").string() + ": This is not an architectural file."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    char error[512];
    // With no zero byte left in the buffer, the comparison below depends on the terminator that
    // the load itself writes.
    std::memset(error, 'x', sizeof error);
    EXPECT_EQ(synova_load(c.path.c_str(), error, sizeof error), nullptr);
    EXPECT_EQ(std::string(error), c.message);
    // Cut to the buffer, always ended.
    char small[8];
    EXPECT_EQ(synova_load(c.path.c_str(), small, sizeof small), nullptr);
    // Eight bytes hold seven characters of the message and the terminator.
    EXPECT_EQ(std::string(small), c.message.substr(0, 7));
    // A caller that wants no message passes no buffer and a size of 0.
    EXPECT_EQ(synova_load(c.path.c_str(), nullptr, 0), nullptr);
  }
  char error[64];
  EXPECT_EQ(synova_load(nullptr, error, sizeof error), nullptr);
  EXPECT_STREQ(error, "no network file named");
}

TEST(LibraryInterface, AFailedSaveLeavesTheFileAsItWas) {
  const int counts[] = {2, 3, 1};
  const net_handle net = hold(synova_create(3, counts, 1, 1.0f));
  temp_dir dir;
  dir.write("old.wts", "old weights");
  EXPECT_EQ(synova_save(net.get(), dir.file("no/such/dir.wts").c_str()), SYNOVA_CANNOT_WRITE);
  EXPECT_EQ(synova_save(net.get(), dir.path().c_str()), SYNOVA_CANNOT_WRITE);
  // On Linux this device opens for writing, but writes to it fail as on a full disk, so here the
  // failure comes after the opening.
  EXPECT_EQ(synova_save(net.get(), "/dev/full"), SYNOVA_CANNOT_WRITE);
  EXPECT_EQ(dir.read("old.wts"), "old weights");
  EXPECT_EQ(synova_save(net.get(), dir.file("old.wts").c_str()), SYNOVA_OK);
  // The first 12 characters are the header: the rate, the number of layers, then the widths, with
  // 2 inputs stored as 3.
  EXPECT_EQ(dir.read("old.wts").substr(0, 12), "@1 3\n3 3 1 \n");
  // Neither the failed saves nor the good one may leave another file in the directory.
  EXPECT_EQ(dir.names(), std::vector<std::string>{"old.wts"});
}

// Whatever rounding, traps or flags the caller has, the results are the default
// environment's, and the caller's environment comes back as it was.
TEST(LibraryInterface, TheCallersFloatingPointEnvironmentIsKept) {
  const int counts[] = {2, 3, 1};
  const float pairs[] = {0, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0};
  // Each call trains a new network, so every outcome starts from the same weights. The pass count
  // and the output's bits go into the text as integers, so a difference in the last bit shows and
  // the caller's rounding cannot alter the text itself.
  const auto outcome = [&] {
    const net_handle net = hold(synova_create(3, counts, 1, 1.0f));
    long passes = 0;
    EXPECT_EQ(synova_train(net.get(), pairs, 4, 1.0f, 0.1f, 100000, &passes, nullptr), SYNOVA_OK);
    float out = 0.0f;
    // The inputs of the second pair, 0 and 1.
    EXPECT_EQ(synova_run(net.get(), pairs + 3, &out), SYNOVA_OK);
    return std::to_string(passes) + " " + std::to_string(std::bit_cast<std::uint32_t>(out));
  };
  // Calls the outcome once in the default environment, then once under each of three other
  // roundings with two flags already raised.
  expect_the_callers_arithmetic_kept(outcome);
}

}  // namespace
}  // namespace synova::test
