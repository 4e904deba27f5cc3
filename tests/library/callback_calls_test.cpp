// The calls a training's callback makes on the network it trains, in the caller's thread: they see
// the network as after the pass, leave the training's bits alone and leave nothing stale behind; a
// training started from the callback is refused.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "library/library_support.hpp"
#include "support/temp_dir.hpp"

namespace synova::test {
namespace {

// Wide enough that the trainer keeps packed weights of its own between syncs.
constexpr int inputs = 64;
constexpr int outputs = 10;
constexpr int pair_count = 40;
constexpr int layers[] = {inputs, 33, outputs};
constexpr long seen_pass = 5;
constexpr long all_passes = 10;

const std::vector<float> pairs = spread(std::size_t{pair_count} * (inputs + outputs), 17, 0.0f, 1.0f);

// What the callback got from the network after pass seen_pass.
struct seen {
  synova_network* net = nullptr;
  std::string path;
  int save = -9;
  std::vector<float> weights;
  std::vector<float> run = std::vector<float>(outputs);
  int run_status = -9;
  std::vector<float> many = std::vector<float>(4 * outputs);
  int many_status = -9;
  synova_measures measures{};
  int measure_status = -9;
  int train_status = -9;
  int train_with_status = -9;
  std::thread::id thread;  // the callback's, at pass seen_pass
};

int look(void* context, long pass, const synova_measures*, const synova_measures*) {
  auto& s = *static_cast<seen*>(context);
  if (pass != seen_pass) return 0;
  s.thread = std::this_thread::get_id();
  s.save = synova_save(s.net, s.path.c_str());
  s.weights.resize(static_cast<std::size_t>(synova_weights(s.net, nullptr, 0)));
  synova_weights(s.net, s.weights.data(), static_cast<long>(s.weights.size()));
  s.run_status = synova_run(s.net, pairs.data(), s.run.data());
  s.many_status = synova_run_many(s.net, pairs.data(), 4, s.many.data(), 0, nullptr);
  s.measure_status = synova_measure(s.net, pairs.data(), pair_count, 0.1f, &s.measures);
  s.train_status = synova_train(s.net, pairs.data(), pair_count, 0.5f, 0.1f, 1, nullptr, nullptr);
  synova_train_options again;
  synova_train_options_init(&again);
  s.train_with_status = synova_train_with(s.net, pairs.data(), pair_count, &again, nullptr);
  return 0;
}

net_handle trained(long passes, int threads, seen* s) {
  net_handle net = hold(synova_create(3, layers, 1, 0.5f));
  synova_train_options o;
  synova_train_options_init(&o);
  o.rate = 0.5f;
  o.tolerance = 0.01f;
  o.max_passes = passes;
  o.threads = threads;
  if (s != nullptr) {
    s->net = net.get();
    o.after_pass = look;
    o.context = s;
  }
  EXPECT_EQ(synova_train_with(net.get(), pairs.data(), pair_count, &o, nullptr), SYNOVA_NOT_CONVERGED);
  return net;
}

std::vector<std::uint32_t> weight_bits(synova_network* net) {
  std::vector<float> w(static_cast<std::size_t>(synova_weights(net, nullptr, 0)));
  synova_weights(net, w.data(), static_cast<long>(w.size()));
  std::vector<std::uint32_t> bits;
  for (const float v : w) bits.push_back(std::bit_cast<std::uint32_t>(v));
  return bits;
}

std::vector<std::uint32_t> bits_of(const std::vector<float>& values) {
  std::vector<std::uint32_t> bits;
  for (const float v : values) bits.push_back(std::bit_cast<std::uint32_t>(v));
  return bits;
}

std::vector<float> run_of(synova_network* net, std::size_t count) {
  std::vector<float> out(count * outputs);
  for (std::size_t o = 0; o < count; ++o)
    EXPECT_EQ(synova_run(net, pairs.data() + o * (inputs + outputs), out.data() + o * outputs), SYNOVA_OK);
  return out;
}

TEST(CallbackCalls, SeeTheNetworkAsAfterThePassAndLeaveTheTrainingAsItWas) {
  static const struct {
    const char* comment;
    int threads;
  } cases[] = {
      {"one thread", 1},
      {"four threads", 4},
  };
  temp_dir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    seen s;
    s.path = dir.file("pass5.wts");
    const net_handle net = trained(all_passes, c.threads, &s);
    const net_handle five = trained(seen_pass, c.threads, nullptr);
    const net_handle ten = trained(all_passes, c.threads, nullptr);

    EXPECT_EQ(s.save, SYNOVA_OK);
    ASSERT_EQ(synova_save(five.get(), dir.file("five.wts").c_str()), SYNOVA_OK);
    EXPECT_EQ(dir.read("pass5.wts"), dir.read("five.wts"));
    EXPECT_EQ(bits_of(s.weights), weight_bits(five.get()));
    // The first pair's inputs, and the first values of the pairs as 4 observations.
    const std::vector<float> expected = run_of(five.get(), 1);
    EXPECT_EQ(s.run_status, SYNOVA_OK);
    EXPECT_EQ(bits_of(s.run), bits_of(expected));
    EXPECT_EQ(s.many_status, SYNOVA_OK);
    std::vector<float> many(4 * outputs);
    for (std::size_t o = 0; o < 4; ++o)
      synova_run(five.get(), pairs.data() + o * inputs, many.data() + o * outputs);
    EXPECT_EQ(bits_of(s.many), bits_of(many));
    synova_measures m{};
    ASSERT_EQ(synova_measure(five.get(), pairs.data(), pair_count, 0.1f, &m), SYNOVA_OK);
    EXPECT_EQ(s.measure_status, SYNOVA_OK);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(s.measures.mse), std::bit_cast<std::uint64_t>(m.mse));
    EXPECT_EQ(s.train_status, SYNOVA_INVALID);
    EXPECT_EQ(s.train_with_status, SYNOVA_INVALID);
    EXPECT_EQ(s.thread, std::this_thread::get_id()) << "the callback runs in the caller's thread";

    // The training went on to the same network, and no forward pass of pass 5 was kept.
    EXPECT_EQ(weight_bits(net.get()), weight_bits(ten.get()));
    EXPECT_EQ(bits_of(run_of(net.get(), 3)), bits_of(run_of(ten.get(), 3)));
  }
}

}  // namespace
}  // namespace synova::test
