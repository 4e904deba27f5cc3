// Statements of the documents checked against each other and against the built program, where
// they once said what the program does not: how an interrupt ends `synova run`, and which counts
// are limited where.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/doc_blocks.hpp"
#include "support/e2e.hpp"
#include "support/temp_dir.hpp"

namespace synova::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The sentences of a part of a document: its lines joined and its blanks squeezed; framed
// blocks, a manual page's requests (".B", ".TP") and its escapes ("\-", "\fB") left out; a
// paragraph ends a sentence too.
std::vector<std::string> sentences_of(const std::string& part) {
  std::string text;
  std::istringstream lines(part);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  |", 0) == 0 || line.rfind("  ---", 0) == 0) continue;
    if (line.empty() || line == ".PP") line = ". ";
    text += std::regex_replace(line, std::regex(R"(^\.[A-Z]+ ?)"), "") + " ";
  }
  text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
  text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  text = std::regex_replace(text, std::regex(R"(\s+)"), " ");
  std::vector<std::string> sentences;
  std::size_t start = 0;
  for (std::size_t end = text.find(". "); end != std::string::npos; end = text.find(". ", start)) {
    sentences.push_back(text.substr(start, end + 1 - start));
    start = end + 2;
  }
  sentences.push_back(text.substr(start));
  return sentences;
}

// The text from the line that starts with `from` to the next that starts with `to`.
std::string part_of(const std::string& text, const std::string& from, const std::string& to) {
  const std::size_t start = text.find("\n" + from);
  EXPECT_NE(start, std::string::npos) << from;
  const std::size_t end = text.find("\n" + to, start + 1);
  return start == std::string::npos ? "" : text.substr(start, end == std::string::npos ? end : end - start);
}

TEST(DocumentFacts, EverySentenceOnInterruptingARunSaysTheFirstInterruptEndsIt) {
  const std::string parts[] = {
      part_of(file_bytes(source_root / "MANUAL.DOC"), "11.5 Interrupting training", "11.6 "),
      part_of(file_bytes(source_root / "doc" / "synova.1"), ".SH SIGNALS", ".SH "),
  };
  int found = 0;
  for (const std::string& part : parts) {
    for (const std::string& sentence : sentences_of(part)) {
      if (sentence.find("synova run") == std::string::npos) continue;
      ++found;
      EXPECT_NE(sentence.find("at the first"), std::string::npos) << sentence;
      EXPECT_EQ(sentence.find("second"), std::string::npos) << sentence;
    }
  }
  EXPECT_GE(found, 2);
}

// The README's limit on counts names where it holds: the command line trains on more pairs than
// the dialogue can count.
TEST(DocumentFacts, TheReadmesLimitOnTrainingPairsIsTheDialogues) {
  const std::string readme = file_bytes(source_root / "README.md");
  const std::size_t limits = readme.find("## Known limits");
  ASSERT_NE(limits, std::string::npos);
  const std::size_t start = readme.find("- Counts are 16-bit", limits);
  ASSERT_NE(start, std::string::npos);
  std::string bullet = readme.substr(start, readme.find("\n- ", start + 1) - start);
  bullet = std::regex_replace(bullet, std::regex(R"(\s+)"), " ");
  if (bullet.find("training pairs") != std::string::npos) {
    EXPECT_NE(bullet.find("dialogue"), std::string::npos) << bullet;
  }

  temp_dir dir;
  std::string pairs;
  for (int i = 0; i < 40000; ++i) pairs += i % 2 == 0 ? "0 1 1\n" : "1 1 0\n";
  dir.write("many.set", pairs);
  const program_result result = run_command({"train", "--layers", "2,3,1", "--rate", "1", "--tolerance", "0",
                                             "--set", "many.set", "--max-passes", "1"},
                                            dir.path(), {}, 60s);
  EXPECT_EQ(result.exit_status, 1) << result.errors;
}

}  // namespace
}  // namespace synova::test
