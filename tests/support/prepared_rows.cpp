// The ten rows and their network, made through the program itself as a user would.
#include "support/prepared_rows.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "engine/trainer.hpp"
#include "files/architecture_file.hpp"
#include "files/number_scan.hpp"

namespace synova::test {

using namespace std::chrono_literals;

const std::string ten_rows =
    "id,x,y,kind\n1,0,10,b\n2,5,20,a\n3,10,30,b\n4,2.5,40,a\n5,7.5,50,b\n6,1,60,a\n7,4,70,b\n8,-1,80,a\n"
    "9,3,90,b\n10,6,100,a\n";
// Seeded with 1, the shuffle puts the ids in the order 10 2 8 6 9 7 1 4 5 3; a class target is
// split class by class (a: 10 2 8 | 6 | 4, b: 9 7 1 | 5 | 3), a numeric one in that order.
const int class_order[10] = {10, 2, 8, 9, 7, 1, 6, 5, 4, 3};
// Split 6, 2 and 2: training takes 10 2 8 6 9 7, validation 1 4 and test 5 3.
const int numeric_order[10] = {10, 2, 8, 6, 9, 7, 1, 4, 5, 3};

// Scans number after number from where the last one ended; the first scan that finds none, at the
// line's end or at other text, ends the list.
std::vector<float> numbers_of(const std::string& line) {
  std::vector<float> values;
  for (std::size_t at = 0;;) {
    const scanned<float> s = scan_real(std::string_view(line).substr(at));
    if (s.status != scan_status::number) return values;
    values.push_back(s.value);
    // consumed counts from the start of the substring, so it is added to the position, not put in
    // its place.
    at += s.consumed;
  }
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A failed ASSERT returns from this function only: the caller runs on unless it checks for a fatal
// failure itself.
void prepare_and_train(const temp_dir& dir, const program_args& options, const char* layers) {
  dir.write("ten.csv", ten_rows);
  program_args args = {"prepare", "ten.csv", "-o", "p", "--split", "0.6,0.2,0.2"};
  args.insert(args.end(), options.begin(), options.end());
  const program_result prepared = run_command(args, dir.path(), {}, 60s);
  ASSERT_EQ(prepared.exit_status, 0) << prepared.errors;
  const program_result trained =
      run_command({"train", "--set", "p.set", "--layers", layers, "--rate", "1", "--tolerance", "0.05",
                   "--max-passes", "300", "--save", "p.wts"},
                  dir.path(), {}, 60s);
  // This training run has to end with status 1; a 0 fails the test too.
  ASSERT_EQ(trained.exit_status, 1) << trained.errors;
}

plain_run plain_outputs(const temp_dir& dir) {
  network n;
  EXPECT_EQ(load_network_file(dir.file("p.wts").string(), n), std::nullopt);
  plain_run run;
  {
    // The inner block ends the trainer before remove_network releases the network it works on.
    trainer plain(n, kernel_path::plain);
    for (const char* part : {"p.set", "p.val.set", "p.test.set"}) {
      for (const std::string& line : lines_of(dir.read(part))) {
        run.pairs.push_back(numbers_of(line));
        const float* out = plain.forward_only(run.pairs.back().data());
        // The bare pointer carries no length, so the last layer's width says how many values to
        // copy; the copies outlast the trainer and the network.
        run.outputs.emplace_back(out, out + n.nodes_in_layer.back());
      }
    }
    // The 6, 2 and 2 rows of the three parts together; a part that is missing or short shows here.
    EXPECT_EQ(run.outputs.size(), 10u);
  }
  remove_network(n);
  return run;
}

}  // namespace synova::test
