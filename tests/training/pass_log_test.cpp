// The training log's lines: the columns as the header names them, and the thinning of a long
// run, which never loses the best held-out pass.
#include "training/pass_log.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace synova {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

pass_measures measures(float max_error, double mse, long within) { return {10, max_error, mse, within}; }

TEST(PassLog, WritesTheColumnsOfItsHeader) {
  test::temp_dir dir;
  pass_log log;
  ASSERT_TRUE(log.open(dir.file("log.csv")));
  log.start_section();
  log.record(1, measures(0.5f, 0.25, 3));
  log.record(2, measures(0.125f, 1.0 / 3.0, 10));
  log.start_section(true);
  const pass_measures held = measures(0.75f, 1.5e-7, 0);
  log.record(1, measures(1.0f, 0.1, 0), &held, true);
  ASSERT_TRUE(log.close());
  EXPECT_EQ(dir.read("log.csv"),
            "pass,max_error,mse,within\n"
            "1,0.500000,0.25,3\n"
            "2,0.125000,0.3333333333333333,10\n"
            "pass,max_error,mse,within,val_max_error,val_mse,val_within\n"
            "1,1.000000,0.1,0,0.750000,1.5e-07,0\n");
}

// 20,000 passes, the held-out mse lowest at a pass the spacing leaves out.
TEST(PassLog, ALongRunKeepsItsBestPass) {
  for (const long best : {1500L, 12345L, 19999L}) {
    SCOPED_TRACE(best);
    test::temp_dir dir;
    pass_log log;
    ASSERT_TRUE(log.open(dir.file("log.csv")));
    log.start_section(true);
    double lowest = 1.0;
    for (long pass = 1; pass <= 20000; ++pass) {
      // Falling to the best pass, rising after it.
      const double mse = pass <= best ? 1.0 / static_cast<double>(pass) : 1.0 / static_cast<double>(best) + 1e-6;
      const bool is_best = mse < lowest;
      if (is_best) lowest = mse;
      const pass_measures held = measures(0.5f, mse, 1);
      log.record(pass, measures(0.5f, 0.5, 1), &held, is_best);
    }
    ASSERT_TRUE(log.close());
    const std::vector<std::string> lines = lines_of(dir.read("log.csv"));
    long previous = 0;
    bool best_written = false;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const long pass = std::stol(lines[i]);
      ASSERT_GT(pass, previous) << lines[i];
      previous = pass;
      best_written = best_written || pass == best;
    }
    EXPECT_TRUE(best_written);
    EXPECT_EQ(previous, 20000);
    EXPECT_LT(lines.size(), 2u * 2200u);
  }
}

}  // namespace
}  // namespace synova
