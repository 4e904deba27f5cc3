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

// The log goes to its file in pieces that end at line ends and within one page where the lines
// allow, so that a reader never sees the file end inside a line that fits in a page.
TEST(PassLog, WritesInPiecesThatEndAtLineEndsWithinAPage) {
  const std::string ten = "123456789\n";  // a line of ten bytes
  std::string many;
  for (int i = 0; i < 1000; ++i) many += ten;
  const std::string straddling = std::string(4090, 'a') + "\n" + std::string(20, 'b') + "\nccc\n";
  static const struct {
    const char* comment;
    const std::string& text;
    std::size_t from;
    long long offset;
    std::size_t end;
  } cases[] = {
      {"all of it fits in the page", ten, 0, 0, 10},
      {"all of it fits, to the page's last byte", ten, 0, 4086, 10},
      {"one byte beyond the page: the line that straddles it ends the piece", ten, 0, 4087, 10},
      {"lines from the start of a page: the last line end within it", many, 0, 0, 4090},
      {"a page boundary just after a line end", many, 0, 4096 - 40, 40},
      {"a piece from inside the text, at a page's start", many, 4090, 8192, 8180},
      {"a piece from inside the text, its first line straddling", many, 4090, 4090, 4100},
      {"a long line, then one that would cross the boundary", straddling, 0, 0, 4091},
      {"a line that straddles the boundary ends its piece", straddling, 4091, 4091, 4091 + 21},
      {"a straddling line at the very end", straddling, 4112, 4095, straddling.size()},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.comment);
    const std::size_t end = page_piece_end(row.text, row.from, row.offset);
    EXPECT_EQ(end, row.end);
  }
}

}  // namespace
}  // namespace synova
