// The example scripts on data of the test's own, where the shipped data cannot tell a right
// script from a wrong one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"

namespace synova::test {
namespace {

namespace fs = std::filesystem;

const fs::path examples = fs::path(__FILE__).parent_path().parent_path().parent_path() / "examples";

// Ten flowers; the fifth and the tenth are kept out of training. The training flowers span 1 to
// 3 in every column, so each value v scales to (v - 1) / 2; the two kept out lie beyond that
// span and must be scaled by it all the same, not widen it.
TEST(IrisPrepare, ScalesEveryFlowerByTheTrainingFlowersAlone) {
  temp_dir dir;
  fs::copy_file(examples / "iris" / "prepare.sh", dir.file("prepare.sh"));
  dir.write("iris.csv",
            "10,4,setosa,versicolor,virginica\n"
            "1,1,1,1,0\n"
            "2,2,2,2,0\n"
            "3,3,3,3,1\n"
            "1.5,1.5,1.5,1.5,1\n"
            "5,5,5,5,2\n"
            "2.5,2.5,2.5,2.5,2\n"
            "1,3,1,3,0\n"
            "3,1,3,1,1\n"
            "2,2,2,2,2\n"
            "0,0,0,0,0\n");
  const std::string command = "cd '" + dir.path().string() + "' && sh prepare.sh";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(dir.read("iris.set"),
            "0.000000 0.000000 0.000000 0.000000   1 0 0\n"
            "0.500000 0.500000 0.500000 0.500000   1 0 0\n"
            "1.000000 1.000000 1.000000 1.000000   0 1 0\n"
            "0.250000 0.250000 0.250000 0.250000   0 1 0\n"
            "0.750000 0.750000 0.750000 0.750000   0 0 1\n"
            "0.000000 1.000000 0.000000 1.000000   1 0 0\n"
            "1.000000 0.000000 1.000000 0.000000   0 1 0\n"
            "0.500000 0.500000 0.500000 0.500000   0 0 1\n");
  EXPECT_EQ(dir.read("iris.obs"),
            "2.000000 2.000000 2.000000 2.000000\n"
            "-0.500000 -0.500000 -0.500000 -0.500000\n");
  EXPECT_EQ(dir.read("iris.species"), "virginica\nsetosa\n");
  // The held-out sets: the flowers kept out with their targets, and the training flowers split
  // one in five (the first, the sixth) to validation.
  EXPECT_EQ(dir.read("iris-test.set"),
            "2.000000 2.000000 2.000000 2.000000   0 0 1\n"
            "-0.500000 -0.500000 -0.500000 -0.500000   1 0 0\n");
  EXPECT_EQ(dir.read("iris-valid.set"),
            "0.000000 0.000000 0.000000 0.000000   1 0 0\n"
            "0.750000 0.750000 0.750000 0.750000   0 0 1\n");
  EXPECT_EQ(dir.read("iris-train.set"),
            "0.500000 0.500000 0.500000 0.500000   1 0 0\n"
            "1.000000 1.000000 1.000000 1.000000   0 1 0\n"
            "0.250000 0.250000 0.250000 0.250000   0 1 0\n"
            "0.000000 1.000000 0.000000 1.000000   1 0 0\n"
            "1.000000 0.000000 1.000000 0.000000   0 1 0\n"
            "0.500000 0.500000 0.500000 0.500000   0 0 1\n");
}

}  // namespace
}  // namespace synova::test
