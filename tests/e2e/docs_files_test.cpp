// The files, quotes and layout of the user's guide and the examples kept true: every file they
// show is the shipped one, every text of the program they quote is one it prints, and the plain
// text fits eighty columns.
#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "support/doc_blocks.hpp"
#include "support/temp_dir.hpp"
#include "support/text_lines.hpp"

namespace synova::test {
namespace {

namespace fs = std::filesystem;

TEST(GuideFiles, EveryFileBlockIsTheShippedFile) {
  int checked = 0;
  for (const doc_block& block : all_blocks()) {
    if (block.kind != "file") continue;
    SCOPED_TRACE(block.where + " " + block.name);
    ++checked;
    EXPECT_EQ(join_lines(block.lines) + "\n", file_bytes(examples / block.name));
  }
  EXPECT_GT(checked, 0);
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
  const std::string program = file_bytes(SYNOVA_BINARY);
  ASSERT_FALSE(program.empty());
  static const std::regex quoted_line(R"re(^\s+"(.+)"$)re");
  int checked = 0;
  int number = 0;
  for (const std::string& line : split_lines(file_bytes(guide))) {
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
    const std::string text = file_bytes(document);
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
