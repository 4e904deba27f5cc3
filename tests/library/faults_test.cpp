// Numeric faults through the library: the call returns SYNOVA_FAULT with the program's own
// report, the process goes on, and the network is left as the header says.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "library/library_support.hpp"
#include "support/e2e.hpp"
#include "support/temp_dir.hpp"

namespace synova::test {
namespace {

const std::string menu_bottom = "\n\n*******************************************";

struct fault_case {
  const char* comment;
  const char* network;
  std::vector<float> pair;  // one input, one target
};

const fault_case training_faults[] = {
    {"a net input of -800: the exponential's argument is beyond its range", "@1.0 2\n2 1\n-800 0\n", {0, 0}},
    {"3e38 + 3e39 overflows the float sum", "@1.0 2\n2 1\n3e38 3e38\n", {10, 0}},
};

// The report the program ends with when it trains this network on this pair.
std::string program_report(const temp_dir& dir, const fault_case& c) {
  dir.write("fault.wts", c.network);
  dir.write("fault.set", as_text(c.pair, c.pair.size()));
  const program_result r = run_on_pipes("Trfault.wts\n\n\nfault.set\n1\n", dir.path());
  EXPECT_EQ(r.exit_status, 255);
  const std::size_t at = r.output.rfind(menu_bottom);
  return at == std::string::npos ? "" : r.output.substr(at + menu_bottom.size());
}

TEST(LibraryFaults, ATrainingFaultGivesTheProgramsReportAndLeavesTheNetworkUnusable) {
  for (const fault_case& c : training_faults) {
    SCOPED_TRACE(c.comment);
    temp_dir dir;
    const std::string report = program_report(dir, c);
    ASSERT_FALSE(report.empty());
    const net_handle net = hold(synova_load(dir.file("fault.wts").c_str(), nullptr, 0));
    ASSERT_NE(net, nullptr);
    EXPECT_STREQ(synova_fault(net.get()), "");
    long passes = -7;
    float max_error = -7.0f;
    EXPECT_EQ(synova_train(net.get(), c.pair.data(), 1, 1.0f, 0.0f, 1000, &passes, &max_error), SYNOVA_FAULT);
    EXPECT_EQ(synova_fault(net.get()), report);
    EXPECT_EQ(passes, -7);
    EXPECT_EQ(max_error, -7.0f);

    // From then on only the shape can be asked.
    float output = -7.0f;
    EXPECT_EQ(synova_run(net.get(), c.pair.data(), &output), SYNOVA_FAULT);
    EXPECT_EQ(output, -7.0f);
    EXPECT_EQ(synova_train(net.get(), c.pair.data(), 1, 1.0f, 0.0f, 1000, nullptr, nullptr), SYNOVA_FAULT);
    EXPECT_EQ(synova_save(net.get(), dir.file("after.wts").c_str()), SYNOVA_FAULT);
    EXPECT_FALSE(dir.exists("after.wts"));
    EXPECT_EQ(synova_inputs(net.get()), 1);
    EXPECT_EQ(synova_outputs(net.get()), 1);
    EXPECT_EQ(synova_fault(net.get()), report);
  }
}

// One observation's fault leaves the weights as they were: the next observation runs.
TEST(LibraryFaults, AFaultInARunLeavesTheNetworkUsable) {
  temp_dir dir;
  // The output's net input is -800 x the input: 0 is fine, 1 overflows the exponential.
  dir.write("net.wts", "@1.0 2\n2 1\n0 -800\n");
  const net_handle net = hold(synova_load(dir.file("net.wts").c_str(), nullptr, 0));
  ASSERT_NE(net, nullptr);
  const float one = 1.0f;
  const float zero = 0.0f;
  float output = -7.0f;
  EXPECT_EQ(synova_run(net.get(), &one, &output), SYNOVA_FAULT);
  EXPECT_EQ(output, -7.0f);
  EXPECT_EQ(synova_fault(net.get()),
            std::string("\n\nThe argument being passed to the exponential function e(x) is too large."
                        "\nThe argument passed is 800.000000"
                        "\n\nInspect the training set for abnormally large values."
                        "\nThese may cause the net input into the neuron to become too large."
                        "\nIf this is the case, rescale the training set to smaller values"
                        "\nand start over."));
  EXPECT_EQ(synova_run(net.get(), &zero, &output), SYNOVA_OK);
  EXPECT_EQ(output, 0.5f);
  // A NaN in the inputs is a floating-point fault, as any invalid operation is.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(synova_run(net.get(), &nan, &output), SYNOVA_FAULT);
  EXPECT_STREQ(synova_fault(net.get()), "\nHave encountered a floating point error.  Will cease operation.");
  EXPECT_EQ(synova_save(net.get(), dir.file("out.wts").c_str()), SYNOVA_OK);
  EXPECT_EQ(dir.read("out.wts"), "@1.000000 2\n2 1 \n\n   0.000000 -800.000000 \n");
}

// A network of 5 and 9 nodes trains on the vector paths; the fault is met inside their kernels.
TEST(LibraryFaults, AFaultInsideTheVectorKernelsIsReportedAsTheProgramReportsIt) {
  std::string network = "@1.0 3\n5 9 1\n";
  for (int r = 0; r < 9; ++r)
    for (int k = 0; k < 5; ++k) network += r == 6 && k == 3 ? "-900 " : "0.25 ";
  network += "\n0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5\n";
  const fault_case c{"", network.c_str(), {0.5f, 0.25f, 1.0f, 0.75f, 0.5f}};
  temp_dir dir;
  const std::string report = program_report(dir, c);
  ASSERT_NE(report.find("e(x) is too large"), std::string::npos) << report;
  const net_handle net = hold(synova_load(dir.file("fault.wts").c_str(), nullptr, 0));
  ASSERT_NE(net, nullptr);
  EXPECT_EQ(synova_train(net.get(), c.pair.data(), 1, 1.0f, 0.0f, 1000, nullptr, nullptr), SYNOVA_FAULT);
  EXPECT_EQ(synova_fault(net.get()), report);
}

}  // namespace
}  // namespace synova::test
