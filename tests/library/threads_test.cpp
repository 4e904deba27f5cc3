// Two networks trained, run and saved in two threads at once give the bits they give one after
// the other. Built alone, on the library only, so that it can run under ThreadSanitizer.
#include "synova.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One network's whole recipe. work passes the same rate to synova_create and to synova_train, and
// derives the number of pairs from the size of the flat array.
struct job {
  std::vector<int> counts;
  int seed;
  float rate;
  float tolerance;
  // Flat rows, each a pair's inputs followed by its targets, so a row is as wide as the first and
  // last counts together.
  std::vector<float> pairs;
};

// What one call of work leaves behind, held in memory so that two calls can be compared after
// their networks are freed. If no network is created, these defaults are returned as they stand.
struct outcome {
  int status = 0;
  long passes = 0;
  // Raw bits rather than floats: comparing floats would take 0.0 and -0.0 as equal, and a NaN as
  // different from itself.
  std::vector<std::uint32_t> output_bits;
  int saved = -1;
  std::string file;
};

// Repeatable values from a linear congruential sequence: the same seed gives the same numbers on
// every call. The unsigned arithmetic wraps by definition, so overflow is part of the sequence.
std::vector<float> spread(std::size_t count, unsigned seed, float low, float high) {
  std::vector<float> values(count);
  unsigned state = seed * 2654435761u + 1u;
  for (float& v : values) {
    state = state * 1664525u + 1013904223u;
    // Dropping the low 8 bits leaves 24, which a float holds exactly, so the quotient stays below
    // 1. A shifted state of 8388608 gives 0.5, which is 0 in the range -1 to 1.
    v = low + (high - low) * static_cast<float>(state >> 8) / 16777216.0f;
  }
  return values;
}

// A file that cannot be opened reads as an empty string, without a failure here.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates, trains, runs every pair's inputs and saves: everything a thread may do to its network.
outcome work(const job& j, const fs::path& file) {
  outcome o;
  synova_network* net = synova_create(static_cast<int>(j.counts.size()), j.counts.data(), j.seed, j.rate);
  if (net == nullptr) return o;
  const int in = synova_inputs(net);
  const int width = in + synova_outputs(net);
  // XOR has 12 floats in rows of 2 + 1, so 4 pairs; the wide job has 360 in rows of 24 + 6, so 12.
  const int count = static_cast<int>(j.pairs.size()) / width;
  // The status is only recorded: running and saving go on after any result, and the test judges
  // it.
  o.status = synova_train(net, j.pairs.data(), count, j.rate, j.tolerance, 1000000, &o.passes, nullptr);
  std::vector<float> out(static_cast<std::size_t>(synova_outputs(net)));
  for (int p = 0; p < count; ++p) {
    // The pointer is to the start of a row, where the inputs lie; stepping by width passes over
    // the targets. A failed run ends the loop and leaves output_bits short.
    if (synova_run(net, j.pairs.data() + p * width, out.data()) != SYNOVA_OK) break;
    for (float y : out) o.output_bits.push_back(std::bit_cast<std::uint32_t>(y));
  }
  o.saved = synova_save(net, file.c_str());
  // Read back at once, because a later round writes the same file name again.
  o.file = read_file(file);
  synova_free(net);
  return o;
}

TEST(LibraryThreads, TwoNetworksAtOnceGiveTheBitsTheyGiveOneAfterTheOther) {
  // mkdtemp replaces the X's in place, so it needs a writable string, and the path is taken from
  // it only afterwards.
  std::string pattern = (fs::temp_directory_path() / "synova-threads-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  // XOR on the scalar path; a wide network on the widest vector path the processor has.
  std::vector<float> wide_pairs;
  const std::vector<float> x = spread(24 * 12, 1, -1.0f, 1.0f);
  const std::vector<float> t = spread(6 * 12, 2, 0.2f, 0.8f);
  // Interleaves the two arrays into rows: pair 1 takes x[24] to x[47], then t[6] to t[11].
  for (std::size_t p = 0; p < 12; ++p) {
    wide_pairs.insert(wide_pairs.end(), x.begin() + static_cast<std::ptrdiff_t>(24 * p),
                      x.begin() + static_cast<std::ptrdiff_t>(24 * p + 24));
    wide_pairs.insert(wide_pairs.end(), t.begin() + static_cast<std::ptrdiff_t>(6 * p),
                      t.begin() + static_cast<std::ptrdiff_t>(6 * p + 6));
  }
  const job jobs[2] = {
      {{2, 3, 1}, 1, 1.0f, 0.1f, {0, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0}},
      {{24, 18, 6}, 5, 0.5f, 0.1f, wide_pairs},
  };
  const outcome first = work(jobs[0], dir / "first.wts");
  const outcome second = work(jobs[1], dir / "second.wts");
  // The runs made alone must succeed first, or two equal failures could pass for equal results
  // below.
  ASSERT_EQ(first.status, SYNOVA_OK);
  ASSERT_EQ(second.status, SYNOVA_OK);
  ASSERT_EQ(first.saved, SYNOVA_OK);
  ASSERT_EQ(second.saved, SYNOVA_OK);

  // Twice over, the same file names in the same directory both times.
  for (int round = 0; round < 2; ++round) {
    // Each thread writes only its own outcome and file and reads its own job. The outcomes are
    // read after both joins, which order the threads' writes before the comparisons.
    outcome a, b;
    std::thread ta([&] { a = work(jobs[0], dir / "a.wts"); });
    std::thread tb([&] { b = work(jobs[1], dir / "b.wts"); });
    ta.join();
    tb.join();
    EXPECT_EQ(a.passes, first.passes);
    EXPECT_EQ(b.passes, second.passes);
    EXPECT_EQ(a.output_bits, first.output_bits);
    EXPECT_EQ(b.output_bits, second.output_bits);
    EXPECT_EQ(a.saved, SYNOVA_OK);
    EXPECT_EQ(b.saved, SYNOVA_OK);
    EXPECT_EQ(a.file, first.file);
    EXPECT_EQ(b.file, second.file);
  }
  fs::remove_all(dir);
}

// One network's faults and refusals touch no other network in another thread.
TEST(LibraryThreads, AFaultInOneThreadLeavesTheOtherThreadsNetworkAlone) {
  const int counts[] = {1, 1};
  // Input 1e30 and target 0, trained below at a rate of 1e30: the product of input and rate, 1e60,
  // is far beyond a float's range of about 3.4e38.
  const float fault_pair[] = {1e30f, 0.0f};
  const float good_pairs[] = {0.0f, 0.25f, 1.0f, 0.75f};
  std::string fault_text;
  bool same_fault_every_time = true;
  // The pass count of the good training with no other thread running, the measure for the threaded
  // one.
  long passes_alone = 0;
  {
    synova_network* net = synova_create(2, counts, 4, 0.5f);
    ASSERT_EQ(synova_train(net, good_pairs, 2, 0.5f, 0.01f, 1000000, &passes_alone, nullptr), SYNOVA_OK);
    synova_free(net);
  }
  long passes = 0;
  int faulty_status = 0;
  std::thread faulty([&] {
    // Fifty rounds of create, fault and free give the other thread's training many chances to
    // overlap with them.
    for (int i = 0; i < 50; ++i) {
      synova_network* net = synova_create(2, counts, 3, 1e30f);
      faulty_status = synova_train(net, fault_pair, 1, 1e30f, 0.0f, 1000, nullptr, nullptr);
      // Assigning to a std::string copies the text, so it outlasts the network freed at the end of
      // this round.
      if (i == 0) fault_text = synova_fault(net);
      // Once false, the flag stays false, so one differing round out of the fifty is enough to
      // fail the test.
      same_fault_every_time = same_fault_every_time && fault_text == synova_fault(net);
      synova_free(net);
    }
  });
  std::thread good([&] {
    synova_network* net = synova_create(2, counts, 4, 0.5f);
    // EXPECT rather than ASSERT, which would return from the lambda before the network is freed.
    EXPECT_EQ(synova_train(net, good_pairs, 2, 0.5f, 0.01f, 1000000, &passes, nullptr), SYNOVA_OK);
    synova_free(net);
  });
  faulty.join();
  good.join();
  EXPECT_EQ(faulty_status, SYNOVA_FAULT);
  // Without this, fifty empty texts would also count as the same fault every time.
  EXPECT_NE(fault_text, "");
  EXPECT_TRUE(same_fault_every_time);
  EXPECT_EQ(passes, passes_alone);
}

// synova_run_many on any number of threads: each observation's outputs are the bits synova_run
// gives it, up to the last observation and not beyond.
TEST(LibraryThreads, RunManyGivesSynovaRunsBitsOnEveryThreadCount) {
  static const struct {
    const char* comment;
    std::vector<int> counts;
    int seed;
  } networks[] = {
      {"XOR's shape: the scalar paths", {2, 3, 1}, 1},
      {"wide layers: the vector paths", {40, 201, 12}, 2},
      {"no input: every observation the same", {0, 4, 2}, 3},
      {"deep and narrow", {3, 6, 6, 6, 2}, 4},
  };
  for (const auto& network : networks) {
    SCOPED_TRACE(network.comment);
    synova_network* net = synova_create(static_cast<int>(network.counts.size()), network.counts.data(), network.seed, 1.0f);
    ASSERT_NE(net, nullptr);
    const auto in = static_cast<std::size_t>(synova_inputs(net));
    const auto out = static_cast<std::size_t>(synova_outputs(net));
    // Observations that fill one run of 32, spill into a second one, and span many.
    for (const long count : {1L, 31L, 33L, 1000L}) {
      SCOPED_TRACE(count);
      const std::vector<float> x = spread(static_cast<std::size_t>(count) * in, static_cast<unsigned>(count), -2.0f, 2.0f);
      std::vector<std::uint32_t> expected;
      std::vector<float> y(out);
      for (long o = 0; o < count; ++o) {
        ASSERT_EQ(synova_run(net, x.data() + static_cast<std::size_t>(o) * in, y.data()), SYNOVA_OK);
        for (float v : y) expected.push_back(std::bit_cast<std::uint32_t>(v));
      }
      for (const int threads : {0, 1, 2, 3, 8}) {
        SCOPED_TRACE(threads);
        // One float beyond the outputs, which stays as it was.
        std::vector<float> many(static_cast<std::size_t>(count) * out + 1, -7.0f);
        long fault_at = -7;
        ASSERT_EQ(synova_run_many(net, x.data(), count, many.data(), threads, &fault_at), SYNOVA_OK);
        EXPECT_EQ(fault_at, -7);
        EXPECT_EQ(many.back(), -7.0f);
        many.pop_back();
        std::vector<std::uint32_t> bits;
        for (float v : many) bits.push_back(std::bit_cast<std::uint32_t>(v));
        EXPECT_EQ(bits, expected);
      }
    }
    synova_free(net);
  }
}

}  // namespace
