// examples/drive.sh against answers that do not fit the session: when the program waits for an
// answer the file does not give, asks for more than it holds, or ends first, the script closes
// the program's input (the program ends as at the end of its input), fails with a message, and
// never waits for ever.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/e2e.hpp"
#include "support/temp_dir.hpp"

namespace synova::test {
namespace {

namespace fs = std::filesystem;

const fs::path examples = fs::path(__FILE__).parent_path().parent_path().parent_path() / "examples";

struct run_result {
  std::string output;  // standard output, then standard error
  int status = -1;
};

// Runs drive.sh with the answers in the XOR example's directory, killed after a minute.
run_result drive(const temp_dir& dir, const std::string& answers) {
  dir.write("xor/answers.txt", answers);
  const std::string command = "cd '" + dir.file("xor").string() + "' && LC_ALL=C.UTF-8 timeout 60 '" +
                              (examples / "drive.sh").string() + "' answers.txt '" SYNOVA_BINARY "' 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  run_result result;
  if (pipe == nullptr) return result;
  char chunk[4096];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) result.output.append(chunk, got);
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST(DriveScript, AnswersThatDoNotFitEndTheProgramAndFailWithAMessage) {
  const std::string start =
      "(Q)uit\\n => key T\n"
      "(Q)uit to main menu\\n => key R\n"
      "architecture/weights \xC2\xBB => line xor.wts\n"
      "Learning rate   (default is 1.000000)\xC2\xBB => line\n"
      "Error tolerance > 0 (default is 0.000000)\xC2\xBB => line 0.1\n"
      "Training Set\xC2\xBB => line xor.set\n"
      "Number of observations in training set\xC2\xBB => line 4\n";
  static const struct {
    const char* comment;
    std::string answers;
    const char* message;
  } cases[] = {
      {"the answers run out while the program asks for more", start,
       "drive.sh: the program asks for more than answers.txt holds\n"},
      {"a name refused, and the program asks for another", start +
       "(return if no save)\xC2\xBB => line sub\n"
       "Continue training? => key n\n",
       "drive.sh: the program waits for what answers.txt does not give: Continue training?\n"},
      {"the program ends before the text", "(Q)uit\\n => key Q\n(Q)uit\\n => key T\n",
       "drive.sh: the program ended before it showed: (Q)uit\\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    temp_dir dir;
    fs::copy(examples / "xor", dir.file("xor"), fs::copy_options::recursive);
    fs::create_directory(dir.file("xor/sub"));
    const run_result result = drive(dir, c.answers);
    EXPECT_EQ(result.status, 1) << printable(result.output);
    const std::string end = std::string("\n[exit status 255]\n") + c.message;
    ASSERT_GE(result.output.size(), end.size()) << printable(result.output);
    EXPECT_EQ(result.output.substr(result.output.size() - end.size()), end) << printable(result.output);
  }
}

}  // namespace
}  // namespace synova::test
