// The architecture/weights file: exact layout written, every layout of white space read, bad
// files refused before anything of them is used, and the save dialogue with its failures.
#include "files/architecture_file.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/transfer.hpp"
#include "dialogue/architecture_dialogue.hpp"
#include "files/safe_save.hpp"
#include "support/network_builder.hpp"
#include "support/scripted_console.hpp"
#include "support/in_temp_dir.hpp"
#include "support/temp_dir.hpp"
#include "support/program_texts.hpp"

namespace synova {
namespace {

namespace fs = std::filesystem;
using test::scoped_network;
using test::scripted_console;
using namespace test;


// Two inputs, three hidden neurons, one output, learning rate 0.25: its file is known by heart.
const std::vector<int> example_widths = {3, 4, 1};
// One block per matrix, row after row: four rows of three weights into the hidden layer, then one
// row of four into the output. The widths 3 and 4 count a bias node beside the two inputs and the
// three neurons.
const std::vector<std::vector<float>> example_weights = {
    {0.418203f, -1.207551f, 0.033912f, -0.652007f, 2.914462f, -0.118030f, 1.500000f, -0.004217f, 0.779135f,
     -3.261094f, 0.845520f, 12.062381f},
    {-0.291748f, 1.834206f, -2.476615f, 0.612390f}};
// Each weight is padded on the left to 11 characters and followed by a blank: 0.418203 has 8
// characters and gets 3 blanks before it. An empty line stands before each matrix, and the widths'
// line ends in a blank too.
const std::string example_text =
    "@0.250000 3\n"
    "3 4 1 \n"
    "\n"
    "   0.418203   -1.207551    0.033912 \n"
    "  -0.652007    2.914462   -0.118030 \n"
    "   1.500000   -0.004217    0.779135 \n"
    "  -3.261094    0.845520   12.062381 \n"
    "\n"
    "  -0.291748    1.834206   -2.476615    0.612390 \n";


// Relies on the rows of a matrix lying one after the other in memory from Matrix[0], so that one
// range of Rows * Cols floats takes in the whole matrix.
std::vector<float> all_weights(const network& n) {
  std::vector<float> weights;
  for (const matrix* m : n.W) weights.insert(weights.end(), m->Matrix[0], m->Matrix[0] + m->Rows * m->Cols);
  return weights;
}

std::vector<float> flatten(const std::vector<std::vector<float>>& blocks) {
  std::vector<float> weights;
  for (const auto& block : blocks) weights.insert(weights.end(), block.begin(), block.end());
  return weights;
}

// beta and the weights are compared exactly, so callers pass values that survive the file's six
// decimals or have been through them. The ASSERT returns from this helper alone and keeps the loop
// from indexing a W of the wrong size.
void expect_network(const network& n, float beta, const std::vector<int>& widths, const std::vector<float>& weights) {
  EXPECT_EQ(n.N, static_cast<int>(widths.size()));
  EXPECT_EQ(n.nodes_in_layer, widths);
  EXPECT_EQ(n.beta, beta);
  EXPECT_EQ(all_weights(n), weights);
  ASSERT_EQ(n.W.size(), widths.size() - 1);
  for (std::size_t i = 0; i + 1 < widths.size(); ++i) {
    EXPECT_EQ(n.W[i]->Rows, widths[i + 1]);
    EXPECT_EQ(n.W[i]->Cols, widths[i]);
  }
}

// The value "%f" gives back once read again: what a save and a read leave of a float.
float six_decimals(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
  return std::strtof(text, nullptr);
}

// The tests use relative names: these reach the files dir_ writes only while the fixture's
// temporary directory is the working directory.
class ArchitectureFile : public test::in_temp_dir {
 protected:
  // Parses without the dialogue; an empty optional means the text was refused. The descriptor is
  // opened and closed here. EXPECT stands in place of ASSERT because the function returns a value.
  std::optional<network_file> parse_text(const std::string& name, const std::string& text) {
    dir_.write(name, text);
    const int fd = ::open(name.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    auto parsed = parse_network_file(fd);
    ::close(fd);
    return parsed;
  }
};

TEST_F(ArchitectureFile, SavesTheExampleByteForByte) {
  scoped_network example(example_widths, example_weights);
  example->beta = 0.25f;
  scripted_console console("example.wts\n");
  save_weights(example.get());
  EXPECT_EQ(console.output(), save_prompt);
  EXPECT_EQ(dir_.read("example.wts"), example_text);
}

TEST_F(ArchitectureFile, RoundTripKeepsShapeAndSixDecimals) {
  // Values that lose digits, one that needs 12 characters, and magnitudes below half a
  // millionth that come back as zero of either sign.
  const std::vector<std::vector<float>> weights = {
      {0.1234567f, -3.3333333f, 12345.5f, 1e-7f, -4e-7f, 6e-7f, -0.9999996f, 2.5e-7f, 7.0f},
      {-12345.5f, 1.0f / 3.0f, -2.0f / 3.0f, 1e-3f, 0.0f, -0.0f},
      {42.4242424f, -1e4f}};
  const std::vector<int> widths = {3, 3, 2, 1};
  scoped_network saved(widths, weights);
  // Rounds to 0.000000 in the file, so the network read back has a beta of exactly 0.
  saved->beta = 4e-7f;
  {
    scripted_console console("round.wts\n");
    save_weights(saved.get());
  }
  const std::string text = dir_.read("round.wts");
  EXPECT_EQ(text.substr(0, 21), "@0.000000 4\n3 3 2 1 \n");
  // Text wider than 11 characters is written whole, without padding.
  EXPECT_NE(text.find("\n   0.123457   -3.333333 12345.500000 \n"), std::string::npos);
  EXPECT_NE(text.find("\n-12345.500000    0.333333   -0.666667 \n"), std::string::npos);
  // Rounded to the nearest millionth, 6e-7 becomes 0.000001, while 1e-7 and -4e-7 become zeros
  // that keep their sign.
  EXPECT_NE(text.find("\n   0.000000   -0.000000    0.000001 \n"), std::string::npos);
  EXPECT_NE(text.find("\n   0.001000    0.000000   -0.000000 \n"), std::string::npos);

  scoped_network read({2, 1});
  scripted_console console("round.wts\n");
  read_architecture(read.get());
  EXPECT_EQ(console.output(), read_prompt);
  std::vector<float> expected = flatten(weights);
  // Comparing floats takes -0 and +0 as equal, so the sign of a zero is checked in the text above
  // and not here.
  for (float& w : expected) w = six_decimals(w);
  expect_network(read.get(), 0.0f, widths, expected);
  EXPECT_EQ(read->X.size(), 4u);
  // Node 0 of a hidden layer has sigmoid00, while node 0 of the output layer is an ordinary node
  // with sigmoid01.
  EXPECT_EQ(read->transfer[1][0], &sigmoid00);
  EXPECT_EQ(read->transfer[3][0], &sigmoid01);
}

TEST_F(ArchitectureFile, LineCountIsHeadersPlusOneLinePerMatrixAndRow) {
  static const std::vector<int> shapes[] = {
      {2, 1},           // no hidden layer
      {1, 1},           // no input, one output
      {3, 4, 1},        // the example
      {5, 1, 3, 2},     // a hidden layer of its bias node alone
      {2, 7, 7, 7, 3},  // deep
  };
  for (const auto& widths : shapes) {
    SCOPED_TRACE(testing::PrintToString(widths));
    scoped_network n(widths);
    scripted_console console("lines.wts\n");
    save_weights(n.get());
    const std::string text = dir_.read("lines.wts");
    // Two header lines, an empty line before each matrix, and a line for each node after the input
    // layer. For 3 4 1 that is 2 + 2 + (4 + 1) = 9, as in the example text.
    int expected = 2 + static_cast<int>(widths.size()) - 1;
    for (std::size_t i = 1; i < widths.size(); ++i) expected += widths[i];
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), expected);
    EXPECT_EQ(text.back(), '\n');
  }
}

TEST_F(ArchitectureFile, EveryLayoutOfWhiteSpaceReadsTheSame) {
  static const struct {
    const char* comment;
    const char* text;
  } layouts[] = {
      {"one line", "@0.25 3 3 4 1 0.418203 -1.207551 0.033912 -0.652007 2.914462 -0.118030 1.5 -0.004217 0.779135 "
                   "-3.261094 0.845520 12.062381 -0.291748 1.834206 -2.476615 0.612390"},
      {"tabs", "@0.25\t3\n3\t4\t1\n\t0.418203\t-1.207551\t0.033912\t-0.652007\t2.914462\t-0.118030\t1.5\t-0.004217\t"
               "0.779135\t-3.261094\t0.845520\t12.062381\t-0.291748\t1.834206\t-2.476615\t0.612390\t"},
      {"CR LF line ends", "@0.250000 3\r\n3 4 1 \r\n\r\n   0.418203   -1.207551    0.033912 \r\n  -0.652007    "
                          "2.914462   -0.118030 \r\n   1.500000   -0.004217    0.779135 \r\n  -3.261094    0.845520 "
                          "  12.062381 \r\n\r\n  -0.291748    1.834206   -2.476615    0.612390 \r\n"},
      {"one number per line between blank lines", "@\n\n0.25\n\n3\n\n3\n4\n1\n\n\n0.418203\n-1.207551\n0.033912\n"
                                                 "-0.652007\n2.914462\n-0.118030\n1.5\n-0.004217\n0.779135\n"
                                                 "-3.261094\n0.845520\n12.062381\n\n-0.291748\n1.834206\n-2.476615\n"
                                                 "0.612390\n\n\n"},
      {"other forms of the same numbers", "@2.5e-1 +3 3 4 1 .418203 -1.207551 3.3912E-2 -0.652007 2.914462 "
                                          "-0.118030 1.50 -4.217e-3 0.779135 -3.261094 0.845520 12.062381 -0.291748 "
                                          "1.834206 -2.476615 612.390e-3"},
      {"anything after the last weight", "@0.25 3 3 4 1 0.418203 -1.207551 0.033912 -0.652007 2.914462 -0.118030 "
                                         "1.5 -0.004217 0.779135 -3.261094 0.845520 12.062381 -0.291748 1.834206 "
                                         "-2.476615 0.612390 this is ignored, and so is 1.0"},
  };
  const auto reference = parse_text("example.wts", example_text);
  ASSERT_TRUE(reference);
  EXPECT_EQ(reference->beta, 0.25f);
  EXPECT_EQ(reference->weights, flatten(example_weights));
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.comment);
    const auto parsed = parse_text("layout.wts", layout.text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->beta, reference->beta);
    EXPECT_EQ(parsed->N, reference->N);
    EXPECT_EQ(parsed->nodes_in_layer, reference->nodes_in_layer);
    // Exact equality: 612.390e-3 and 0.612390 have to give the same float, and so do 3.3912E-2 and
    // 0.033912.
    EXPECT_EQ(parsed->weights, reference->weights);
  }
}

// The shape 2 1 needs 2 x 1 = 2 weights, which the cases start from. 40000 does not fit a signed
// 16-bit number, whose largest is 32767. Three widths of 32767 do fit, but declare 2 x 32767 x
// 32767 weights, over two thousand million, where the text gives three.
TEST_F(ArchitectureFile, BadFilesAreRefusedThenAGoodOneIsRead) {
  static const struct {
    const char* comment;
    const char* text;
  } bad_files[] = {
      {"a blank before the marker", " @0.25 2 2 1 0.5 0.5"},
      {"an empty line before the marker", "\n@0.25 2 2 1 0.5 0.5"},
      {"an empty file", ""},
      {"no marker", "0.25 2 2 1 0.5 0.5"},
      {"the marker alone", "@"},
      {"no layer count", "@0.25"},
      {"a width missing", "@0.25 3 2 2"},
      {"a weight missing", "@0.25 2 2 1 0.5"},
      {"text for the learning rate", "@abc 2 2 1 0.5 0.5"},
      {"text for the layer count", "@0.25 two 2 1 0.5 0.5"},
      {"text among the weights", "@0.25 2 2 1 0.5 x 0.5"},
      {"a lone sign for a weight", "@0.25 2 2 1 0.5 -"},
      {"a layer count with a point", "@0.25 2.0 2 1 0.5 0.5"},
      {"a single layer", "@0.25 1 2 0.5 0.5"},
      {"no layers", "@0.25 0"},
      {"a negative layer count", "@0.25 -2 2 1 0.5 0.5"},
      {"a width of 0", "@0.25 2 2 0"},
      {"a negative width", "@0.25 3 2 -3 1 0.5 0.5"},
      {"a width beyond 16 bits", "@0.25 2 40000 1 0.5"},
      {"a layer count beyond 16 bits", "@0.25 40000 2 1"},
      {"huge layers declared, few weights given", "@0.25 3 32767 32767 32767 1 2 3"},
      {"a learning rate beyond the float range", "@1e39 2 2 1 0.5 0.5"},
      {"a weight beyond the float range", "@0.25 2 2 1 0.5 -4e38"},
  };
  const std::string good = "@0.5 2 2 1 0.25 -0.75";
  dir_.write("good.wts", good);
  for (const auto& bad : bad_files) {
    SCOPED_TRACE(bad.comment);
    dir_.write("bad.wts", bad.text);
    scoped_network n({2, 2, 1});
    scripted_console console("bad.wts\ngood.wts\n");
    read_architecture(n.get());
    // A file that opens but is refused brings the whole prompt again, unlike a name that cannot be
    // opened, which gets its message alone.
    EXPECT_EQ(console.output(), read_prompt + not_architectural + read_prompt);
    expect_network(n.get(), 0.5f, {2, 1}, {0.25f, -0.75f});
  }
}

TEST_F(ArchitectureFile, NamesThatCannotBeOpenedAreAskedAgainWithoutThePrompt) {
  fs::create_directory("folder");
  dir_.write("good.wts", example_text);
  network n;
  // The whole line is taken as the name, blanks included, so the indented good.wts is not found;
  // the save dialogue takes the first word instead. An empty line is a name like the others here.
  scripted_console console("missing.wts\n\nfolder\n  good.wts\ngood.wts\n");
  read_architecture(n);
  EXPECT_EQ(console.output(), read_prompt +
                                  "\nmissing.wts not found.  Please reenter."
                                  "\n not found.  Please reenter."
                                  "\nfolder not found.  Please reenter."
                                  "\n  good.wts not found.  Please reenter.");
  expect_network(n, 0.25f, example_widths, flatten(example_weights));
  // A plain network, not a scoped_network, so what was read into it is given back by hand.
  remove_network(n);
}

// Every prefix of a good file: accepted exactly when some digit of the last weight is in it,
// and then with every weight as in the whole file except the last, read as far as it goes.
TEST_F(ArchitectureFile, EveryTruncationIsRefusedOrReadCorrectly) {
  const std::string text = "@0.125000 2\n2 2 \n\n   1.500000   -0.250000 \n  12.750000   -3.062500 \n";
  const auto whole = parse_text("whole.wts", text);
  ASSERT_TRUE(whole);
  // The position of the minus sign, 57 in a text of 68 bytes. A prefix of up to 58 bytes holds at
  // most the sign of the last weight and is refused; from 59 on it is read.
  const std::size_t last = text.rfind("-3.062500");
  for (std::size_t length = 0; length <= text.size(); ++length) {
    SCOPED_TRACE("first " + std::to_string(length) + " bytes");
    const auto parsed = parse_text("cut.wts", text.substr(0, length));
    if (length <= last + 1) {
      EXPECT_FALSE(parsed);
      continue;
    }
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->beta, 0.125f);
    EXPECT_EQ(parsed->nodes_in_layer, (std::vector<int>{2, 2}));
    std::vector<float> expected = whole->weights;
    // The last weight ends where the file does: 59 bytes end in -3 and give -3, 62 bytes end in
    // -3.06 and give -3.06.
    expected.back() = std::strtof(text.substr(last, length - last).c_str(), nullptr);
    EXPECT_EQ(parsed->weights, expected);
  }
}

// The network in memory is given up before the first prompt, and stays given up while the
// user names files that are refused.
TEST_F(ArchitectureFile, CurrentNetworkIsReleasedOnceBeforeThePrompt) {
  // Looks at the network each time a line is asked for, which lets the test see it in the middle
  // of read_architecture. It keeps a reference, so the network has to outlive the console.
  class watching_console : public scripted_console {
   public:
    watching_console(std::string input, const network& n) : scripted_console(std::move(input)), n_(n) {}
    std::optional<std::string> read_line() override {
      released.push_back(n_.W.empty() && n_.nodes_in_layer.empty() && n_.ERROR == nullptr);
      return scripted_console::read_line();
    }
    std::vector<bool> released;

   private:
    const network& n_;
  };
  dir_.write("bad.wts", "no marker");
  dir_.write("good.wts", example_text);
  // Starts with layers and weights, since an empty network would pass for released.
  scoped_network n({2, 5, 1});
  watching_console console("missing\nbad.wts\ngood.wts\n", n.get());
  read_architecture(n.get());
  EXPECT_EQ(console.released, (std::vector<bool>{true, true, true}));
  expect_network(n.get(), 0.25f, example_widths, flatten(example_weights));
}

TEST_F(ArchitectureFile, LearningRateComesFromTheFileToleranceStays) {
  dir_.write("good.wts", example_text);
  scoped_network n({2, 1});
  n->beta = 0.9f;
  // The file's header holds the learning rate and the layer count but no tolerance, so the value
  // set here must come through the read unchanged.
  n->epsilon = 0.125f;
  scripted_console console("good.wts\n");
  read_architecture(n.get());
  EXPECT_EQ(n->beta, 0.25f);
  EXPECT_EQ(n->epsilon, 0.125f);
}

// EXPECT_EXIT runs the block in a child process, so the exit does not end the tests. The one name
// given is missing, and the request for another meets the end of the input.
TEST_F(ArchitectureFile, EndOfInputAtTheNamePromptEndsTheProgram) {
  EXPECT_EXIT(
      {
        network n;
        scripted_console console("missing\n");
        read_architecture(n);
      },
      ::testing::ExitedWithCode(255), "");
}

// Blanks, tabs and a carriage return all end the name. An answer without a word ends the save,
// where the read dialogue would ask again.
TEST_F(ArchitectureFile, SaveTakesTheFirstWordOrSavesNothing) {
  static const struct {
    const char* comment;
    const char* typed;
    const char* saved_as;  // null: nothing is saved
  } answers[] = {
      {"blanks, the name, a blank and more", "   net1.wts extra\n", "net1.wts"},
      {"tabs around the name", "\tnet2.wts\t\n", "net2.wts"},
      {"a CR LF line end", "net3.wts\r\n", "net3.wts"},
      {"an empty line", "\n", nullptr},
      {"blanks only", "   \n", nullptr},
      {"blanks and tabs only", " \t \n", nullptr},
      {"end of input", "", nullptr},
  };
  scoped_network n(example_widths, example_weights);
  n->beta = 0.25f;
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer.comment);
    // Each answer starts with an empty directory, so that names() lists only what this save left
    // there.
    for (const auto& entry : fs::directory_iterator(".")) fs::remove(entry.path());
    // A line after a refused answer must not be read: the save is over.
    const std::string typed = answer.typed;
    // The end of input is kept as it is, since a line added to it would itself be the answer. For
    // the other answers later.wts waits unread: if it were taken, a file of that name would show
    // in names().
    scripted_console console(typed.empty() ? typed : typed + "later.wts\n");
    save_weights(n.get());
    EXPECT_EQ(console.output(), save_prompt);
    if (answer.saved_as == nullptr) {
      EXPECT_TRUE(dir_.names().empty());
    } else {
      EXPECT_EQ(dir_.names(), std::vector<std::string>{answer.saved_as});
      EXPECT_EQ(dir_.read(answer.saved_as), example_text);
    }
  }
}

TEST_F(ArchitectureFile, FailedSavesAreReportedAndAnotherNameIsRead) {
  fs::create_directory("folder");
  scoped_network n(example_widths, example_weights);
  n->beta = 0.25f;
  // The first three names fail when opened: a directory, a place in /proc where no file can be
  // created, and a path through a directory that does not exist. /dev/full opens, but writes to it
  // fail for lack of space, hence the other message.
  scripted_console console("folder\n/proc/net.wts\nmissing/net.wts\n/dev/full\nok.wts\n");
  save_weights(n.get());
  EXPECT_EQ(console.output(), save_prompt +
                                  "\nProblem opening folder.  Reenter a different name."
                                  "\nProblem opening /proc/net.wts.  Reenter a different name."
                                  "\nProblem opening missing/net.wts.  Reenter a different name."
                                  "\nProblem writing /dev/full.  Reenter a different name.");
  EXPECT_EQ(dir_.read("ok.wts"), example_text);
}

TEST_F(ArchitectureFile, AFailedWriteLeavesThePreviousFileWhole) {
  scoped_network n(example_widths, example_weights);
  n->beta = 0.25f;
  dir_.write("net.wts", "@0.5 2 2 1 0.25 -0.75");
  // The fault strikes one save only: the first answer fails in the write, the second, of the same
  // name, goes through.
  inject_save_fault(save_fault::write);
  scripted_console console("net.wts\nnet.wts\n");
  save_weights(n.get());
  EXPECT_EQ(console.output(), save_prompt + "\nProblem writing net.wts.  Reenter a different name.");
  EXPECT_EQ(dir_.read("net.wts"), example_text);

  inject_save_fault(save_fault::rename);
  // One answer only, so after the failure the end of input ends the save without another attempt.
  scripted_console again("net.wts\n");
  // Makes the text to be saved differ from the one on disk: had it got through, the file would
  // begin with @0.750000.
  n->beta = 0.75f;
  save_weights(n.get());
  EXPECT_EQ(again.output(), save_prompt + "\nProblem writing net.wts.  Reenter a different name.");
  EXPECT_EQ(dir_.read("net.wts"), example_text);
  // The failed save may leave no second file beside the old one.
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"net.wts"});
}

}  // namespace
}  // namespace synova
