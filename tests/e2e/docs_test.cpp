// The sessions and commands the user's guide and the examples show, kept true: the sessions are
// played against the built program on a terminal, the commands are run, and every screen they
// show is one of them.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/doc_blocks.hpp"
#include "support/e2e.hpp"
#include "support/temp_dir.hpp"
#include "support/text_lines.hpp"

namespace synova::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Training to convergence may take a while in a sanitizer build.
constexpr std::chrono::milliseconds session_timeout = 120s;

// Every `from` in the text as `to`. (Built afresh: GCC 12 sees an overlapping copy that is not
// there in a replacement in place.)
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string replaced;
  std::size_t at = 0;
  for (std::size_t found = text.find(from); found != std::string::npos; found = text.find(from, at)) {
    replaced.append(text, at, found - at).append(to);
    at = found + from.size();
  }
  text = replaced.append(text, at);
}

// ---- Sessions ----------------------------------------------------------------------------

// One answer of an answers file: "TEXT => key K" or "TEXT => line WORDS".
struct answer {
  std::string wait_for;  // the end of what the program shows when it waits
  std::string bytes;     // what is sent then
  std::string marker;    // what the guide writes for it beyond the terminal's echo
};

std::vector<answer> answers_of(const fs::path& file) {
  std::vector<answer> answers;
  for (const std::string& line : split_lines(file_bytes(file))) {
    if (line.empty() || line.front() == '#') continue;
    const std::size_t arrow = line.rfind(" => ");
    if (arrow == std::string::npos) {
      ADD_FAILURE() << file << ": no \" => \" in: " << line;
      continue;
    }
    answer a;
    a.wait_for = line.substr(0, arrow);
    while (!a.wait_for.empty() && a.wait_for.back() == ' ') a.wait_for.pop_back();
    replace_all(a.wait_for, "\\n", "\n");
    replace_all(a.wait_for, "\\s", " ");
    const std::string given = line.substr(arrow + 4);
    if (given.size() == 5 && given.starts_with("key ")) {
      a.bytes = given.substr(4);
      a.marker = "<" + a.bytes + ">";
    } else if (given == "line") {
      a.bytes = "\n";
      a.marker = "<Enter>";
    } else if (given.starts_with("line ")) {
      a.bytes = given.substr(5) + "\n";
    } else {
      ADD_FAILURE() << file << ": an answer that is neither a key nor a line: " << line;
      continue;
    }
    answers.push_back(a);
  }
  return answers;
}

// Plays the answers on a terminal in dir: the screen as the guide writes it, with the keys
// and empty lines marked where they were given.
std::string play_on_terminal(const std::vector<answer>& answers, const fs::path& dir) {
  pty_session s(dir);
  std::vector<std::pair<std::size_t, std::string>> marks;
  for (const answer& a : answers) {
    if (!s.expect(on_terminal(a.wait_for), session_timeout)) return {};
    marks.emplace_back(s.transcript().size() - s.unmatched().size(), a.marker);
    if (!s.send(a.bytes)) return {};
  }
  const program_result result = s.wait_exit(session_timeout);
  EXPECT_EQ(result.exit_status, 255);
  std::string screen = s.transcript();
  for (auto mark = marks.rbegin(); mark != marks.rend(); ++mark) screen.insert(mark->first, mark->second);
  replace_all(screen, "\r\n", "\n");
  return screen;
}

// A fresh copy of the examples, for a run that writes files beside them.
fs::path copy_examples(const temp_dir& dir) {
  const fs::path copy = dir.file("examples");
  fs::copy(examples, copy, fs::copy_options::recursive);
  return copy;
}

struct session {
  const char* name;       // of the screen blocks that show it
  const char* directory;  // under examples/, where it runs
  const char* answers;    // the answers file there
  bool numbers_vary;      // its numbers depend on when keys reach the program
  std::vector<const char*> written;  // files it writes that are shipped as they come out
};

void PrintTo(const session& played, std::ostream* out) { *out << played.name; }

const session sessions[] = {
    // The first session of the guide: XOR from scratch, saved, propagated.
    {"first", "xor", "answers.txt", false, {"xor.wts", "xor.res"}},
    // Keys during training: status, Option?, B, E, convergence, y, W.
    {"keys", "xor", "keys.txt", true, {}},
    // The iris example, trained on 120 flowers and run over the other 30.
    {"iris", "iris", "answers.txt", false, {"iris.wts", "iris.res"}},
};

class GuideSession : public ::testing::TestWithParam<session> {};

TEST_P(GuideSession, PlayedOnATerminalShowsWhatTheDocumentsShowAndWritesTheShippedFiles) {
  const session& played = GetParam();
  temp_dir dir;
  const fs::path where = copy_examples(dir) / played.directory;
  for (const char* name : played.written) fs::remove(where / name);
  const std::vector<answer> answers = answers_of(examples / played.directory / played.answers);
  ASSERT_FALSE(answers.empty());
  const std::string screen = play_on_terminal(answers, where);
  ASSERT_FALSE(screen.empty());
  expect_blocks_show(all_blocks(), "screen", played.name, screen, played.numbers_vary);
  for (const char* name : played.written) {
    SCOPED_TRACE(name);
    EXPECT_EQ(file_bytes(where / name), file_bytes(examples / played.directory / name));
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, GuideSession, ::testing::ValuesIn(sessions),
                         [](const ::testing::TestParamInfo<session>& played) { return std::string(played.param.name); });

// ---- Commands ----------------------------------------------------------------------------

// Runs a shell block's commands with bash in a fresh copy of the examples, synova on the
// path; its standard output and error, and its exit status.
std::pair<std::string, int> run_commands(const doc_block& block) {
  temp_dir dir;
  const fs::path where = copy_examples(dir);
  std::ofstream(dir.file("commands.sh")) << join_lines(block.lines) << "\n";
  const std::string program_dir = fs::path(SYNOVA_BINARY).parent_path().string();
  const std::string command = "cd '" + where.string() + "' && PATH='" + program_dir + "':\"$PATH\" LC_ALL=C.UTF-8 " +
                              "timeout 240 bash '" + dir.file("commands.sh").string() + "' 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return {"", -1};
  }
  std::string output;
  char chunk[4096];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, got);
  const int status = ::pclose(pipe);
  return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(GuideCommands, EveryShellBlockRunsAndPrintsWhatItsScreenBlocksShow) {
  const std::vector<doc_block> blocks = all_blocks();
  int run = 0;
  for (const doc_block& block : blocks) {
    if (block.kind != "shell") continue;
    SCOPED_TRACE(block.where + " " + block.name);
    ++run;
    auto [output, status] = run_commands(block);
    EXPECT_EQ(status, 0) << output;
    if (!output.empty() && output.back() == '\n') output.pop_back();
    expect_blocks_show(blocks, "screen", block.name, output);
  }
  EXPECT_GT(run, 0);
}

TEST(GuideCommands, PrepareRemakesTheShippedIrisFiles) {
  temp_dir dir;
  const fs::path where = copy_examples(dir) / "iris";
  const char* const made[] = {"iris.set", "iris.obs", "iris.species", "iris-train.set", "iris-valid.set",
                              "iris-test.set"};
  for (const char* name : made) fs::remove(where / name);
  const std::string command = "cd '" + where.string() + "' && ./prepare.sh";
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (const char* name : made) {
    SCOPED_TRACE(name);
    EXPECT_EQ(file_bytes(where / name), file_bytes(examples / "iris" / name));
  }
}

TEST(GuideBlocks, EveryScreenBlockBelongsToASessionOrACommand) {
  const std::vector<doc_block> blocks = all_blocks();
  for (const doc_block& block : blocks) {
    SCOPED_TRACE(block.where);
    if (block.kind == "file" || block.kind == "shell") continue;
    // What an example script of examples/ prints: the Python tests run it.
    if (block.kind == "output") {
      EXPECT_TRUE(fs::is_regular_file(examples / block.name)) << "no example " << block.name;
      continue;
    }
    ASSERT_EQ(block.kind, "screen");
    bool known = false;
    for (const session& played : sessions) known = known || block.name == played.name;
    for (const doc_block& other : blocks) known = known || (other.kind == "shell" && other.name == block.name);
    EXPECT_TRUE(known) << "nothing plays or runs the screen " << block.name;
  }
}

}  // namespace
}  // namespace synova::test
