// `synova train --validate` from end to end on the iris sets the examples ship: the validation
// columns against `synova test`, the best network byte for byte, the patience at its boundaries,
// the stops that keep the best network, and validation sets refused as --set is.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e.hpp"
#include "support/program_texts.hpp"
#include "support/temp_dir.hpp"

namespace synova::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path examples = fs::path(__FILE__).parent_path().parent_path().parent_path() / "examples";
const fs::path iris = examples / "iris";

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A log's lines after its header, each split at its commas.
std::vector<std::vector<std::string>> rows_of(const std::string& log) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(log);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
    rows.push_back(fields);
  }
  return rows;
}

// The row of the lowest val_mse, the first on ties: the log's own best pass.
long best_row_pass(const std::vector<std::vector<std::string>>& rows) {
  long best = 0;
  double lowest = INFINITY;
  for (const auto& row : rows)
    if (std::stod(row[5]) < lowest) {
      lowest = std::stod(row[5]);
      best = std::stol(row[0]);
    }
  return best;
}

// The value of a key in test's JSON, as the program wrote it.
std::string json_value(const std::string& json, const std::string& key) {
  const std::size_t at = json.find("\"" + key + "\": ");
  if (at == std::string::npos) return "";
  const std::size_t start = at + key.size() + 4;
  return json.substr(start, json.find_first_of(",}", start) - start);
}

std::string fixed6(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

class HeldOut : public ::testing::Test {
 protected:
  HeldOut() {
    for (const char* name : {"iris-train.set", "iris-valid.set", "iris-test.set"})
      dir_.write(name, file_text(iris / name));
    dir_.write("xor.set", xor_set);
    dir_.write("xor.wts", xor_weights_file);
    dir_.write("endless.set", endless_set);
    // The guide's XOR network, trained to the tolerance 0.1.
    dir_.write("trained.wts", file_text(examples / "xor" / "xor.wts"));
    // XOR's targets turned over: the better the network learns XOR, the worse it does on these.
    dir_.write("anti.set", "0 0 1\n0 1 0\n1 0 0\n1 1 1\n");
  }
  program_result run(const program_args& args) { return run_command(args, dir_.path(), {}, 60s); }
  // Iris trained from the same start with held-out flowers, and these options after.
  program_result train_iris(const program_args& more) {
    program_args args = {"train",          "--layers", "4,6,3",          "--seed",     "1",
                         "--rate",         "1",        "--tolerance",    "0.05",       "--set",
                         "iris-train.set", "--validate", "iris-valid.set"};
    args.insert(args.end(), more.begin(), more.end());
    return run(args);
  }
  temp_dir dir_;
};

// The val_ columns of pass P are the measures of the network after pass P. A network read back
// from its file is not quite that network (six decimals a weight), so the chain is closed
// through the file itself: a pass at rate 0 changes no weight, and its validation columns are
// those of the saved network, which `synova test` gives.
TEST_F(HeldOut, ValidationColumnsAreSynovaTestOfTheNetworkSavedAfterThePass) {
  for (const long pass : {1L, 7L, 300L}) {
    SCOPED_TRACE(pass);
    const std::string p = std::to_string(pass);
    ASSERT_EQ(train_iris({"--max-passes", p, "--keep", "last", "--save", "after.wts", "--log", "after.csv"}).exit_status,
              1);
    const auto rows = rows_of(dir_.read("after.csv"));
    ASSERT_FALSE(rows.empty());
    const std::vector<std::string>& last = rows.back();
    ASSERT_EQ(last.size(), 7u);
    ASSERT_EQ(last[0], p);

    const program_result tested =
        run({"test", "--json", "--tolerance", "0.05", "after.wts", "iris-valid.set"});
    ASSERT_EQ(tested.exit_status, 0) << tested.errors;
    const std::string json = tested.output;
    ASSERT_EQ(run({"train", "--net", "after.wts", "--rate", "0", "--tolerance", "0.05", "--set", "iris-train.set",
                   "--validate", "iris-valid.set", "--max-passes", "1", "--log", "again.csv"})
                  .exit_status,
              1);
    const std::vector<std::string> again = rows_of(dir_.read("again.csv")).at(0);
    EXPECT_EQ(again[4], fixed6(std::stod(json_value(json, "max_error"))));
    EXPECT_EQ(again[5], json_value(json, "mse"));
    EXPECT_EQ(again[6], json_value(json, "within"));
    EXPECT_EQ(json_value(json, "pairs"), "30");
    // And the network in memory differs from its file in the last digits only.
    EXPECT_NEAR(std::stod(last[4]), std::stod(json_value(json, "max_error")), 2e-6);
    EXPECT_NEAR(std::stod(last[5]), std::stod(json_value(json, "mse")), 1e-6);
    EXPECT_EQ(last[6], json_value(json, "within"));
  }
}

TEST_F(HeldOut, ThePatienceStopsAndTheBestNetworkIsSavedByteForByte) {
  const program_result stopped = train_iris({"--patience", "50", "--save", "best.wts", "--log", "run.csv"});
  ASSERT_EQ(stopped.exit_status, 0) << stopped.errors;
  const auto rows = rows_of(dir_.read("run.csv"));
  const long best = best_row_pass(rows);
  const long last = std::stol(rows.back()[0]);
  EXPECT_EQ(last, best + 50);
  std::string best_mse;
  for (const auto& row : rows)
    if (std::stol(row[0]) == best) best_mse = row[5];
  EXPECT_EQ(stopped.output, "stopped at pass " + std::to_string(last) + ", best validation mse " + best_mse +
                                " at pass " + std::to_string(best) + "\n");

  // The best network is the one a run to its pass saves; --keep last, the one the last pass leaves.
  ASSERT_EQ(train_iris({"--max-passes", std::to_string(best), "--keep", "last", "--save", "to_best.wts"}).exit_status, 1);
  EXPECT_EQ(dir_.read("best.wts"), dir_.read("to_best.wts"));
  ASSERT_EQ(train_iris({"--patience", "50", "--keep", "last", "--save", "last.wts"}).exit_status, 0);
  ASSERT_EQ(train_iris({"--max-passes", std::to_string(last), "--keep", "last", "--save", "to_last.wts"}).exit_status,
            1);
  EXPECT_EQ(dir_.read("last.wts"), dir_.read("to_last.wts"));
  EXPECT_NE(dir_.read("last.wts"), dir_.read("best.wts"));
  // Without --validate nothing changes: the weights of the run to the same pass.
  ASSERT_EQ(run({"train", "--layers", "4,6,3", "--seed", "1", "--rate", "1", "--tolerance", "0.05", "--set",
                 "iris-train.set", "--max-passes", std::to_string(last), "--save", "plain.wts"})
                .exit_status,
            1);
  EXPECT_EQ(dir_.read("plain.wts"), dir_.read("to_last.wts"));
}

// Where the patience counts from: a best at pass 1, ties that are no improvement, N = 1.
TEST_F(HeldOut, ThePatienceAtItsBoundaries) {
  struct patience_case {
    const char* comment;
    program_args args;
    long stop;  // the pass it stops at
    long best;
  };
  const patience_case cases[] = {
      {"the better on XOR, the worse on its opposite: the best is pass 1",
       {"--net", "trained.wts", "--tolerance", "0", "--set", "xor.set", "--validate", "anti.set", "--patience", "3"},
       4,
       1},
      {"rate 0: every pass ties with pass 1, which stays the best",
       {"--net", "xor.wts", "--rate", "0", "--tolerance", "0", "--set", "xor.set", "--validate", "xor.set",
        "--patience", "5"},
       6,
       1},
      {"patience 1: the first pass without a lower mse stops",
       {"--net", "trained.wts", "--tolerance", "0", "--set", "xor.set", "--validate", "anti.set", "--patience", "1"},
       2,
       1},
  };
  for (const patience_case& c : cases) {
    SCOPED_TRACE(c.comment);
    program_args args = {"train"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--log", "run.csv", "--save", "kept.wts"});
    const program_result r = run(args);
    ASSERT_EQ(r.exit_status, 0) << r.errors;
    EXPECT_EQ(r.output.substr(0, r.output.find(',')), "stopped at pass " + std::to_string(c.stop));
    EXPECT_EQ(r.output.substr(r.output.rfind(' ') + 1), std::to_string(c.best) + "\n");
    const auto rows = rows_of(dir_.read("run.csv"));
    ASSERT_EQ(static_cast<long>(rows.size()), c.stop);
    EXPECT_EQ(best_row_pass(rows), c.best);
  }
  // Patience 1 on the iris flowers: the pass after the best has no lower mse.
  ASSERT_EQ(train_iris({"--patience", "1", "--log", "one.csv"}).exit_status, 0);
  const auto rows = rows_of(dir_.read("one.csv"));
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(best_row_pass(rows), std::stol(rows.back()[0]) - 1);
  EXPECT_GE(std::stod(rows.back()[5]), std::stod(rows[rows.size() - 2][5]));
}

TEST_F(HeldOut, EveryStopSavesTheBestNetworkAndNamesItsPass) {
  // --max-passes: status 1, the outcome line with the best pass.
  const program_result limited = train_iris({"--max-passes", "300", "--save", "limited.wts"});
  EXPECT_EQ(limited.exit_status, 1);
  const std::string tail = limited.output.substr(limited.output.find(", best validation mse "));
  const long best = std::stol(limited.output.substr(limited.output.rfind(' ') + 1));
  EXPECT_LT(best, 300);
  EXPECT_EQ(limited.output.substr(0, 31), "not converged after 300 passes,");
  ASSERT_EQ(train_iris({"--max-passes", std::to_string(best), "--keep", "last", "--save", "to_best.wts"}).exit_status, 1);
  EXPECT_EQ(dir_.read("limited.wts"), dir_.read("to_best.wts"));

  // Convergence before the patience runs out: status 0, as without --validate.
  const program_result converged = run({"train", "--net", "xor.wts", "--tolerance", "0.1", "--set", "xor.set",
                                        "--validate", "xor.set", "--patience", "100000", "--save", "xor_best.wts"});
  EXPECT_EQ(converged.exit_status, 0);
  EXPECT_EQ(converged.output.substr(0, 13), "converged in ");
  EXPECT_NE(converged.output.find(", best validation mse "), std::string::npos);

  // An interrupt: status 130, the best network saved.
  pipe_session s(dir_.path(), {},
                 {"train", "--net", "xor.wts", "--tolerance", "0", "--set", "endless.set", "--validate", "xor.set",
                  "--save", "stopped.wts", "--log", "stopped.csv"});
  std::this_thread::sleep_for(300ms);
  s.send_signal(SIGTERM);
  const program_result interrupted = s.wait_exit();
  EXPECT_EQ(interrupted.exit_status, 130);
  EXPECT_EQ(interrupted.output.substr(0, 18), "interrupted after ");
  const std::size_t at = interrupted.output.rfind(" at pass ");
  ASSERT_NE(at, std::string::npos) << interrupted.output;
  const std::string best_pass = interrupted.output.substr(at + 9, interrupted.output.size() - at - 10);
  EXPECT_EQ(std::to_string(best_row_pass(rows_of(dir_.read("stopped.csv")))), best_pass);
  ASSERT_EQ(run({"train", "--net", "xor.wts", "--tolerance", "0", "--set", "endless.set", "--max-passes", best_pass,
                 "--save", "to_best.wts"})
                .exit_status,
            1);
  EXPECT_EQ(dir_.read("stopped.wts"), dir_.read("to_best.wts"));
}

TEST_F(HeldOut, ValidationSetsAreCheckedAsTrainingSetsAre) {
  dir_.write("wide.set", "0 0 0 0\n0 1 1 1\n");
  dir_.write("words.set", "0 0 0\n0 one 1\n");
  dir_.write("empty.set", "");
  struct bad_case {
    const char* comment;
    program_args more;
    std::string error;
    bool hint;
  };
  const bad_case cases[] = {
      {"other widths", {"--validate", "wide.set"},
       "wide.set: 8 numbers, not a whole number of pairs of 2 inputs and 1 target", false},
      {"not numbers", {"--validate", "words.set"}, "words.set: line 2: \"one\" is not a number", false},
      {"no pairs", {"--validate", "empty.set"}, "empty.set: no validation pairs", false},
      {"no such file", {"--validate", "none.set"},
       "none.set: cannot open the validation set: No such file or directory", false},
      {"--patience without --validate", {"--patience", "5"}, "--patience goes with --validate", true},
      {"--keep without --validate", {"--keep", "last"}, "--keep goes with --validate", true},
      {"--keep of neither", {"--validate", "xor.set", "--keep", "first"},
       "invalid value 'first' for --keep: best or last", true},
      {"a patience of 0", {"--validate", "xor.set", "--patience", "0"},
       "invalid value '0' for --patience: must be from 1 to 9223372036854775807", true},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.comment);
    program_args args = {"train", "--net", "xor.wts", "--tolerance", "0.1", "--set", "xor.set", "--save", "out.wts",
                         "--log", "out.csv"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    const program_result r = run(args);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.errors, "synova: " + c.error + "\n" + (c.hint ? usage_hint : ""));
    EXPECT_FALSE(dir_.exists("out.wts"));
    EXPECT_FALSE(dir_.exists("out.csv"));
  }
}

TEST_F(HeldOut, ProgressShowsTheValidationMse) {
  const program_result r = train_iris({"--max-passes", "3", "--progress"});
  EXPECT_EQ(r.exit_status, 1);
  // The last report is of pass 3: its measures as the log gives them, to six digits.
  const std::string last = r.errors.substr(r.errors.rfind("pass 3  "));
  EXPECT_EQ(last.substr(0, 8), "pass 3  ");
  EXPECT_NE(last.find("  mse "), std::string::npos);
  EXPECT_NE(last.find("  within "), std::string::npos);
  EXPECT_NE(last.find("/90  validation mse "), std::string::npos) << last;
}

}  // namespace
}  // namespace synova::test
