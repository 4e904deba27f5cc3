// Propagation in waves on one thread and on many, and observation by observation as they come,
// against the plain loop, byte for byte: every layout of the observations, where they end (a
// partial last group, an entry that is no number in the middle), files of many waves, faults at
// any observation, and where the reading stops.
#include <fcntl.h>
#include <unistd.h>

#include <cfenv>
#include <random>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/fault.hpp"
#include "files/number_stream.hpp"
#include "files/safe_save.hpp"
#include "propagation/results_writer.hpp"
#include "propagation/streamed_results.hpp"
#include "support/network_builder.hpp"
#include "support/program_texts.hpp"
#include "support/temp_dir.hpp"

namespace synova {
namespace {

using test::scoped_network;

constexpr int thread_counts[] = {1, 2, 3, 4, 8};
constexpr int serially = -1;      // the plain loop
constexpr int as_they_come = -2;  // each line written with its end, as a pipe's observations are

// What propagating a text gave: the results file, the fault raised (its report), where the
// reading stopped and the byte after it.
struct outcome {
  std::string results;
  std::string fault;
  std::uint64_t position = 0;
  int next_byte = -1;
  bool operator==(const outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const outcome& o) {
  return out << "results of " << o.results.size() << " bytes ending \"" << o.results.substr(o.results.size() - std::min<std::size_t>(o.results.size(), 40))
             << "\", fault \"" << o.fault.substr(0, 80) << "\", stopped at " << o.position << " before " << o.next_byte;
}

outcome propagate_text(network& n, const std::string& observations, bool header, int threads) {
  test::temp_dir dir;
  dir.write("obs.txt", observations);
  const int fd = ::open(dir.file("obs.txt").c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  number_stream stream(fd);
  outcome o;
  {
    safe_save results;
    EXPECT_TRUE(results.open(dir.file("res.txt").string()));
    std::feclearexcept(FE_ALL_EXCEPT);
    try {
      if (threads == serially) {
        write_results_serially(n, stream, results, header);
      } else if (threads == as_they_come) {
        write_results_as_they_come(n, stream, results, header);
      } else {
        write_results(n, stream, results, header, threads);
      }
    } catch (const engine_fault& f) {
      o.fault = fault_text(f.record());
    }
    std::feclearexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(results.finish(), save_status::saved);
  }
  o.results = dir.read("res.txt");
  o.position = stream.position();
  char c = 0;
  if (stream.read_first_char(c)) o.next_byte = static_cast<unsigned char>(c);
  ::close(fd);
  return o;
}

// The same text on every thread count, and as they come, as by the plain loop, with and without
// the header.
void expect_as_by_the_plain_loop(network& n, const std::string& observations) {
  for (const bool header : {true, false}) {
    const outcome one = propagate_text(n, observations, header, serially);
    for (const int threads : thread_counts) {
      SCOPED_TRACE(testing::Message() << threads << " threads" << (header ? "" : ", no header"));
      EXPECT_EQ(propagate_text(n, observations, header, threads), one);
    }
    SCOPED_TRACE(header ? "as they come" : "as they come, no header");
    EXPECT_EQ(propagate_text(n, observations, header, as_they_come), one);
  }
}

// Groups of observations for a network of `inputs` inputs, each with white space of every
// kind after each number: line ends fall anywhere in a group.
std::vector<std::string> many_groups(std::mt19937& rng, std::size_t inputs, std::size_t count) {
  std::uniform_real_distribution<float> value(-2.0f, 2.0f);
  std::uniform_int_distribution<int> gap(0, 9);
  const char* const gaps[] = {" ", " ", " ", "  ", "\t", "\n", "\n", "\r\n", " \n\n", "\f"};
  std::vector<std::string> groups(count);
  for (std::string& group : groups)
    for (std::size_t i = 0; i < inputs; ++i) {
      group += std::to_string(value(rng));
      group += gaps[gap(rng)];
    }
  return groups;
}

std::string joined(const std::vector<std::string>& groups) {
  std::string text;
  for (const std::string& g : groups) text += g;
  return text;
}

TEST(PropagationThreads, EveryLayoutAndEveryEndGiveThePlainLoopsBytes) {
  scoped_network n({3, 1});
  // difference_net: the output is the logistic of the first input less the second.
  n.weight(0, 0, 0) = 0.0f;
  n.weight(0, 0, 1) = 1.0f;
  n.weight(0, 0, 2) = -1.0f;
  for (const auto& layout : test::corner_layouts) {
    SCOPED_TRACE(layout.comment);
    expect_as_by_the_plain_loop(n.get(), layout.observations);
  }
  const char* const ends[] = {
      "",
      " \n\t\n",
      "0 1 1",                  // a partial last group
      "0 0 0 1 1 0 1 x 1 1",    // an entry that is no number, inside a group
      "1 0 end 1 1",            // ... where a group begins
      "1 0 - 1",                // a lone sign
      "1 0 1e39 1",             // a number beyond the float range
      "1 0 1.5e 2",             // a number followed by other text
  };
  for (const char* end : ends) {
    SCOPED_TRACE(end);
    expect_as_by_the_plain_loop(n.get(), end);
  }
}

TEST(PropagationThreads, FilesOfManyWavesGiveThePlainLoopsBytes) {
  std::mt19937 rng(12);
  scoped_network n({6, 9, 4});  // five inputs
  std::uniform_real_distribution<float> weight(-1.0f, 1.0f);
  for (int l = 0; l < 2; ++l)
    for (int e = 0; e < n->W[static_cast<std::size_t>(l)]->Rows * n->W[static_cast<std::size_t>(l)]->Cols; ++e)
      n->W[static_cast<std::size_t>(l)]->Matrix[0][e] = weight(rng);
  // About 3 MB of text: many waves of many pieces; then the same ending in a partial group,
  // and cut by an entry that is no number in its middle.
  std::string text = joined(many_groups(rng, 5, 60000));
  SCOPED_TRACE("whole groups");
  expect_as_by_the_plain_loop(n.get(), text);
  SCOPED_TRACE("a partial last group");
  expect_as_by_the_plain_loop(n.get(), text + "1.5 2.5");
  SCOPED_TRACE("an entry that is no number");
  text.insert(text.find(' ', text.size() / 2) + 1, "seven ");
  expect_as_by_the_plain_loop(n.get(), text);
}

TEST(PropagationThreads, ObservationsLongerThanAPieceOfTextGiveThePlainLoopsBytes) {
  // Each observation's text is longer than a thread's piece of a wave: its values lie in
  // several pieces, and the group carried from one wave to the next in several too.
  std::mt19937 rng(31);
  constexpr std::size_t inputs = 2500;
  scoped_network n({static_cast<int>(inputs) + 1, 3});
  std::uniform_real_distribution<float> weight(-0.01f, 0.01f);
  for (int e = 0; e < n->W[0]->Rows * n->W[0]->Cols; ++e) n->W[0]->Matrix[0][e] = weight(rng);
  const std::string text = joined(many_groups(rng, inputs, 40));
  expect_as_by_the_plain_loop(n.get(), text);
  SCOPED_TRACE("a partial last group");
  expect_as_by_the_plain_loop(n.get(), text.substr(0, text.size() - text.size() / 80));
}

TEST(PropagationThreads, TheFirstFaultInOrderIsRaisedAfterTheLinesBeforeIt) {
  scoped_network n({3, 1});
  n.weight(0, 0, 0) = 0.0f;
  n.weight(0, 0, 1) = 1.0f;
  n.weight(0, 0, 2) = -1.0f;
  std::mt19937 rng(4);
  const std::vector<std::string> groups = many_groups(rng, 2, 40000);
  // Groups put in among the others: an exponential of 800; a sum beyond the float range (a
  // floating-point error).
  const std::string too_large = "0 800\n";
  const std::string out_of_range = "3e38 -3e38\n";
  const auto with = [&](std::vector<std::pair<std::size_t, std::string>> inserted) {
    std::vector<std::string> g = groups;
    for (auto it = inserted.rbegin(); it != inserted.rend(); ++it)
      g.insert(g.begin() + static_cast<std::ptrdiff_t>(it->first), it->second);
    return joined(g);
  };
  const std::vector<std::string> cases = {
      with({{10, too_large}}),
      with({{groups.size(), too_large}}),
      with({{20000, out_of_range}}),
      with({{13000, out_of_range}, {30000, too_large}}),
      with({{13000, too_large}, {30000, out_of_range}}),
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE(testing::Message() << "case " << c);
    const outcome one = propagate_text(n.get(), cases[c], true, serially);
    EXPECT_NE(one.fault, "");
    for (const int threads : {1, 2, 3, 4, 8, as_they_come}) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      // Where the reading stopped is no part of a fault's outcome: the text read is dropped.
      const outcome got = propagate_text(n.get(), cases[c], true, threads);
      EXPECT_EQ(got.fault, one.fault);
      EXPECT_EQ(got.results, one.results);
    }
  }
}

}  // namespace
}  // namespace synova
