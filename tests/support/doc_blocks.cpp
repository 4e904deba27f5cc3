// Reading the documents' framed blocks, and matching a block's lines, with "[...]" for any
// lines between them, against the lines a program printed.
#include "support/doc_blocks.hpp"
#include "support/temp_dir.hpp"

#include <cstddef>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <utility>

#include "support/text_lines.hpp"

namespace synova::test {

namespace fs = std::filesystem;

// Three steps up from tests/support/doc_blocks.cpp. The two paths below are built from this one at
// start-up, so it must stay defined before them.
const fs::path source_root = fs::path(__FILE__).parent_path().parent_path().parent_path();
const fs::path guide = source_root / "MANUAL.DOC";
const fs::path examples = source_root / "examples";

namespace {

// Every run of digits as one '#', for screens whose numbers depend on timing.
std::string masked(const std::string& line) {
  static const std::regex digits("[0-9]+");
  // "12 cycles in 3.5 s" becomes "# cycles in #.# s": the number of digits no longer matters, but
  // the text around them still does.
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
  // Each "[...]" starts a new segment, so "a", "[...]", "b" gives {a} and {b}. A mark at either
  // end leaves an empty segment there, which matches anywhere.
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
    // Keeps the comparison inside the printed lines. An empty segment still matches at
    // printed.size(), just past the last line.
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
      // Strictly longer, so that among equal matches the earliest place is reported.
      if (length > best_length) {
        best_length = length;
        best_at = at;
      }
    }
    // Counted from 0, hence the + 1 in the message. When the whole segment matches but in the
    // wrong place, the shown line is reported as empty.
    const std::size_t differs = best_at + best_length;
    return ::testing::AssertionFailure()
           << "shown:   \"" << (best_length < segment.size() ? segment[best_length] : "") << "\"\nprinted: "
           << (differs < printed.size() ? "\"" + printed[differs] + "\"" : "(the end of the output)") << " (line "
           << differs + 1 << " of the output, after " << best_length << " lines that match)";
  };
  // The first printed line not yet taken by a segment; later segments may not reach back before
  // it.
  std::size_t at = 0;
  for (std::size_t s = 0; s < segments.size(); ++s) {
    const std::vector<std::string>& segment = segments[s];
    const bool first = s == 0;
    const bool last = s + 1 == segments.size();
    // A closed end ties the last segment to the last printed lines. With "a", "[...]", "c" against
    // a, b, c, at is 1 and the tail starts at 2, so it passes. The sizes are compared before the
    // subtraction because it is unsigned and would wrap. A block with no mark at all must also
    // have exactly as many lines as were printed.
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
    // Taking the earliest match leaves the most lines for the segments after it, so no other place
    // needs to be tried.
    std::size_t found = at;
    while (found <= printed.size() && !matches_at(segment, found)) ++found;
    if (found > printed.size()) return failure(segment, at);
    at = found + segment.size();
  }
  // Reached when the end is open: printed lines left after the last segment are ignored.
  return ::testing::AssertionSuccess();
}

}  // namespace

std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i == 0 ? "" : "\n") + lines[i];
  return text;
}

std::vector<fs::path> plain_documents() {
  return {guide, examples / "xor" / "README", examples / "iris" / "README", examples / "penguins" / "README"};
}

std::vector<fs::path> documents() {
  std::vector<fs::path> all = plain_documents();
  all.push_back(source_root / "README.md");
  return all;
}

std::vector<doc_block> blocks_of(const fs::path& document) {
  // The name is matched lazily, so that the closing run of dashes stays out of it: "  --- screen:
  // Main menu -----" gives kind "screen" and name "Main menu".
  static const std::regex header(R"(^  --- (\w+): (.+?) -+$)");
  static const std::regex footer(R"(^  -+$)");
  static const std::regex fence("^```text (\\w+): (.+)$");
  std::vector<doc_block> blocks;
  std::optional<doc_block> open;
  bool fenced = false;
  int number = 0;
  for (const std::string& line : split_lines(file_bytes(document))) {
    ++number;
    std::smatch m;
    // Tested first, because inside a fence lines are taken as they stand, even those that look
    // like a frame.
    if (open && fenced) {
      if (line == "```") {
        blocks.push_back(std::move(*open));
        open.reset();
      } else {
        open->lines.push_back(line);
      }
    } else if (!open) {
      fenced = std::regex_match(line, m, fence);
      // Whichever pattern matched last has filled m, and both put the kind in group 1 and the name
      // in group 2. For a framed block fenced stays false.
      if (!fenced && !std::regex_match(line, m, header)) continue;
      open.emplace();
      open->kind = m[1];
      open->name = m[2];
      open->where = document.filename().string() + ":" + std::to_string(number);
      constexpr std::string_view excerpt_mark = ", excerpt";
      // The mark is cut off the name, so that an excerpt is found under the same name as the whole
      // block.
      if (open->name.ends_with(excerpt_mark)) {
        open->excerpt = true;
        open->name.resize(open->name.size() - excerpt_mark.size());
      }
    } else if (line == "  |") {
      // An empty line may be written without the blank after the bar.
      open->lines.emplace_back();
    } else if (line.starts_with("  | ")) {
      // Drops only the four characters of the frame; the line's own indentation is kept.
      open->lines.push_back(line.substr(4));
    } else if (std::regex_match(line, footer)) {
      blocks.push_back(std::move(*open));
      // Without the reset the moved-from block would still count as open, and the next header
      // would be taken for a stray line.
      open.reset();
    } else {
      // The stray line is left out and the block stays open, so reading goes on to report further
      // ones.
      ADD_FAILURE() << document << ":" << number << ": a line inside a block without \"|\": " << line;
    }
  }
  // An unclosed block is reported but not returned.
  if (open) ADD_FAILURE() << open->where << ": block not closed";
  return blocks;
}

std::vector<doc_block> all_blocks() {
  std::vector<doc_block> blocks;
  // Document order, then order within each document: expect_blocks_show joins whole blocks in the
  // order it gets them.
  for (const fs::path& document : documents())
    for (doc_block& block : blocks_of(document)) blocks.push_back(std::move(block));
  return blocks;
}

void expect_blocks_show(const std::vector<doc_block>& blocks, std::string_view kind, std::string_view name,
                        const std::string& printed, bool numbers_vary) {
  const std::vector<std::string> printed_lines = split_lines(printed);
  std::vector<std::string> whole;
  std::string where;
  int count = 0;
  for (const doc_block& block : blocks) {
    if (block.kind != kind || block.name != name) continue;
    ++count;
    // An excerpt is checked by itself, anywhere in the output. Whole blocks are collected instead,
    // as parts of one output: blocks of 10 and 5 lines without "[...]" need exactly 15 printed
    // lines.
    if (block.excerpt) {
      EXPECT_TRUE(shows(block.lines, printed_lines, true, numbers_vary)) << block.where;
    } else {
      whole.insert(whole.end(), block.lines.begin(), block.lines.end());
      where += " " + block.where;
    }
  }
  // Without this a misspelt name or a removed block would pass, having compared nothing.
  EXPECT_GT(count, 0) << "no " << kind << " block shows " << name;
  // Skipped when there were only excerpts, as an empty list would match any output.
  if (!whole.empty()) {
    EXPECT_TRUE(shows(whole, printed_lines, false, numbers_vary)) << "blocks at" << where;
  }
}

}  // namespace synova::test
