// The user's guide and the examples kept true: the sessions they show are played against the
// built program on a terminal, the commands they show are run, the files they show are the
// shipped ones, and every text of the program that they quote is one the program prints.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/e2e.hpp"
#include "support/temp_dir.hpp"
#include "support/text_lines.hpp"

namespace synova::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Training to convergence may take a while in a sanitizer build.
constexpr std::chrono::milliseconds session_timeout = 120s;

const fs::path source_root = fs::path(__FILE__).parent_path().parent_path().parent_path();
const fs::path guide = source_root / "MANUAL.DOC";
const fs::path examples = source_root / "examples";

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) ADD_FAILURE() << "cannot read " << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}


std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i == 0 ? "" : "\n") + lines[i];
  return text;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The plain-text documents.
std::vector<fs::path> plain_documents() {
  return {guide, examples / "xor" / "README", examples / "iris" / "README", examples / "penguins" / "README"};
}

// The documents whose blocks are checked.
std::vector<fs::path> documents() {
  std::vector<fs::path> all = plain_documents();
  all.push_back(source_root / "README.md");
  return all;
}

// ---- Blocks ------------------------------------------------------------------------------

// A framed block of a plain-text document:
//   --- KIND: NAME ------
//   | line
//   ---------------------
// or, in Markdown, a fence whose info string is "text KIND: NAME", its lines as they are.
struct doc_block {
  std::string kind;  // screen, file, shell or output
  std::string name;  // a session or shell block (screen, shell), a path under examples/ (file, output)
  bool excerpt = false;  // a few lines of a session that other blocks show in full
  std::vector<std::string> lines;
  std::string where;  // document:line of the header
};

std::vector<doc_block> blocks_of(const fs::path& document) {
  static const std::regex header(R"(^  --- (\w+): (.+?) -+$)");
  static const std::regex footer(R"(^  -+$)");
  static const std::regex fence("^```text (\\w+): (.+)$");
  std::vector<doc_block> blocks;
  std::optional<doc_block> open;
  bool fenced = false;
  int number = 0;
  for (const std::string& line : split_lines(read_text(document))) {
    ++number;
    std::smatch m;
    if (open && fenced) {
      if (line == "```") {
        blocks.push_back(std::move(*open));
        open.reset();
      } else {
        open->lines.push_back(line);
      }
    } else if (!open) {
      fenced = std::regex_match(line, m, fence);
      if (!fenced && !std::regex_match(line, m, header)) continue;
      open.emplace();
      open->kind = m[1];
      open->name = m[2];
      open->where = document.filename().string() + ":" + std::to_string(number);
      constexpr std::string_view excerpt_mark = ", excerpt";
      if (open->name.ends_with(excerpt_mark)) {
        open->excerpt = true;
        open->name.resize(open->name.size() - excerpt_mark.size());
      }
    } else if (line == "  |") {
      open->lines.emplace_back();
    } else if (line.starts_with("  | ")) {
      open->lines.push_back(line.substr(4));
    } else if (std::regex_match(line, footer)) {
      blocks.push_back(std::move(*open));
      open.reset();
    } else {
      ADD_FAILURE() << document << ":" << number << ": a line inside a block without \"|\": " << line;
    }
  }
  if (open) ADD_FAILURE() << open->where << ": block not closed";
  return blocks;
}

std::vector<doc_block> all_blocks() {
  std::vector<doc_block> blocks;
  for (const fs::path& document : documents())
    for (doc_block& block : blocks_of(document)) blocks.push_back(std::move(block));
  return blocks;
}

// Every run of digits as one '#', for screens whose numbers depend on timing.
std::string masked(const std::string& line) {
  static const std::regex digits("[0-9]+");
  return std::regex_replace(line, digits, "#");
}

// Whether the shown lines, where "[...]" stands for any lines, are the printed lines; an
// excerpt may start and end anywhere.
::testing::AssertionResult shows(std::vector<std::string> shown, std::vector<std::string> printed, bool excerpt,
                                 bool numbers_vary) {
  if (numbers_vary) {
    for (std::string& line : shown) line = masked(line);
    for (std::string& line : printed) line = masked(line);
  }
  std::vector<std::vector<std::string>> segments(1);
  for (const std::string& line : shown) {
    if (line == "[...]") {
      segments.emplace_back();
    } else {
      segments.back().push_back(line);
    }
  }
  const bool open_start = excerpt || shown.empty() || shown.front() == "[...]";
  const bool open_end = excerpt || shown.empty() || shown.back() == "[...]";
  auto matches_at = [&](const std::vector<std::string>& segment, std::size_t at) {
    if (at + segment.size() > printed.size()) return false;
    for (std::size_t i = 0; i < segment.size(); ++i)
      if (segment[i] != printed[at + i]) return false;
    return true;
  };
  // Names the first shown line that differs, where the most lines of the segment match.
  auto failure = [&](const std::vector<std::string>& segment, std::size_t from) {
    std::size_t best_at = from;
    std::size_t best_length = 0;
    for (std::size_t at = from; at < printed.size(); ++at) {
      std::size_t length = 0;
      while (length < segment.size() && at + length < printed.size() && segment[length] == printed[at + length])
        ++length;
      if (length > best_length) {
        best_length = length;
        best_at = at;
      }
    }
    const std::size_t differs = best_at + best_length;
    return ::testing::AssertionFailure()
           << "shown:   \"" << (best_length < segment.size() ? segment[best_length] : "") << "\"\nprinted: "
           << (differs < printed.size() ? "\"" + printed[differs] + "\"" : "(the end of the output)") << " (line "
           << differs + 1 << " of the output, after " << best_length << " lines that match)";
  };
  std::size_t at = 0;
  for (std::size_t s = 0; s < segments.size(); ++s) {
    const std::vector<std::string>& segment = segments[s];
    const bool first = s == 0;
    const bool last = s + 1 == segments.size();
    if (last && !open_end) {
      if (printed.size() < segment.size() || printed.size() - segment.size() < at ||
          !matches_at(segment, printed.size() - segment.size()) || (first && !open_start && printed.size() != segment.size()))
        return failure(segment, at);
      return ::testing::AssertionSuccess();
    }
    if (first && !open_start) {
      if (!matches_at(segment, 0)) return failure(segment, 0);
      at = segment.size();
      continue;
    }
    std::size_t found = at;
    while (found <= printed.size() && !matches_at(segment, found)) ++found;
    if (found > printed.size()) return failure(segment, at);
    at = found + segment.size();
  }
  return ::testing::AssertionSuccess();
}

// Checks the program's printed text against every block of that kind and name: the blocks
// not marked as excerpts, taken together, show all of it.
void expect_blocks_show(const std::vector<doc_block>& blocks, std::string_view kind, std::string_view name,
                        const std::string& printed, bool numbers_vary = false) {
  const std::vector<std::string> printed_lines = split_lines(printed);
  std::vector<std::string> whole;
  std::string where;
  int count = 0;
  for (const doc_block& block : blocks) {
    if (block.kind != kind || block.name != name) continue;
    ++count;
    if (block.excerpt) {
      EXPECT_TRUE(shows(block.lines, printed_lines, true, numbers_vary)) << block.where;
    } else {
      whole.insert(whole.end(), block.lines.begin(), block.lines.end());
      where += " " + block.where;
    }
  }
  EXPECT_GT(count, 0) << "no " << kind << " block shows " << name;
  if (!whole.empty()) {
    EXPECT_TRUE(shows(whole, printed_lines, false, numbers_vary)) << "blocks at" << where;
  }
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
  for (const std::string& line : split_lines(read_text(file))) {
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
    EXPECT_EQ(read_text(where / name), read_text(examples / played.directory / name));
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
    EXPECT_EQ(read_text(where / name), read_text(examples / "iris" / name));
  }
}

// ---- Files, quotes, layout ---------------------------------------------------------------

TEST(GuideFiles, EveryFileBlockIsTheShippedFile) {
  int checked = 0;
  for (const doc_block& block : all_blocks()) {
    if (block.kind != "file") continue;
    SCOPED_TRACE(block.where + " " + block.name);
    ++checked;
    EXPECT_EQ(join_lines(block.lines) + "\n", read_text(examples / block.name));
  }
  EXPECT_GT(checked, 0);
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

// Whether the program holds the quoted text: its pieces between <placeholders> follow each
// other in the program's bytes, each placeholder standing for one printf conversion.
bool program_holds(const std::string& program, const std::string& quoted) {
  static const std::regex placeholder("<[^<>]+>");
  std::vector<std::string> pieces;  // one more than the placeholders
  std::smatch m;
  for (std::string rest = quoted;; rest = m.suffix()) {
    if (!std::regex_search(rest, m, placeholder)) {
      pieces.push_back(rest);
      break;
    }
    pieces.push_back(m.prefix());
  }
  auto conversion_end = [&](std::size_t at) -> std::optional<std::size_t> {
    if (at >= program.size() || program[at] != '%') return std::nullopt;
    ++at;
    while (at < program.size() && (std::isdigit(static_cast<unsigned char>(program[at])) || program[at] == '.')) ++at;
    if (at < program.size() && program[at] == 'l') ++at;
    if (at < program.size() && (program[at] == 'd' || program[at] == 'f' || program[at] == 's')) return at + 1;
    return std::nullopt;
  };
  // A text that starts with a placeholder starts at a conversion.
  const std::string& first = pieces[0].empty() ? std::string("%") : pieces[0];
  for (std::size_t start = program.find(first); start != std::string::npos; start = program.find(first, start + 1)) {
    std::size_t at = start + pieces[0].size();
    bool all = true;
    for (std::size_t k = 1; k < pieces.size() && all; ++k) {
      const std::optional<std::size_t> after = conversion_end(at);
      all = after && program.compare(*after, pieces[k].size(), pieces[k]) == 0;
      if (all) at = *after + pieces[k].size();
    }
    if (all) return true;
  }
  return false;
}

TEST(GuideQuotes, EveryQuotedLineIsATextOfTheProgram) {
  const std::string program = read_text(SYNOVA_BINARY);
  ASSERT_FALSE(program.empty());
  static const std::regex quoted_line(R"re(^\s+"(.+)"$)re");
  int checked = 0;
  int number = 0;
  for (const std::string& line : split_lines(read_text(guide))) {
    ++number;
    std::smatch m;
    if (!std::regex_match(line, m, quoted_line)) continue;
    ++checked;
    EXPECT_TRUE(program_holds(program, m[1])) << "MANUAL.DOC:" << number << ": the program has no text " << m[1];
  }
  // The menus, prompts and messages are quoted; far fewer would mean the quotes went missing.
  EXPECT_GT(checked, 50);
}

// Code points of a UTF-8 line, or nothing when it is not UTF-8.
std::optional<std::size_t> code_points(std::string_view line) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < line.size(); ++count) {
    const auto lead = static_cast<unsigned char>(line[i]);
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > line.size()) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(line[i + k]) >> 6) != 0x2) return std::nullopt;
    i += length;
  }
  return count;
}

TEST(GuideLayout, PlainTextLinesUnderEightyColumns) {
  for (const fs::path& document : plain_documents()) {
    SCOPED_TRACE(document.string());
    const std::string text = read_text(document);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    int number = 0;
    for (const std::string& line : split_lines(text)) {
      ++number;
      const std::optional<std::size_t> width = code_points(line);
      ASSERT_TRUE(width) << "line " << number << " is not UTF-8";
      EXPECT_LT(*width, 80u) << "line " << number << ": " << line;
      EXPECT_EQ(line.find_first_of("\t\r"), std::string::npos) << "line " << number << " has a tab or CR";
    }
  }
}

}  // namespace
}  // namespace synova::test
