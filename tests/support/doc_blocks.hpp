// The framed blocks of the user's guide, the examples' READMEs and the README: reading them, and
// holding what the program printed against the blocks that show it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace synova::test {

// The source tree, its guide and its examples directory.
extern const std::filesystem::path source_root;
extern const std::filesystem::path guide;
extern const std::filesystem::path examples;

// The lines joined with '\n', none after the last.
std::string join_lines(const std::vector<std::string>& lines);

// The plain-text documents.
std::vector<std::filesystem::path> plain_documents();

// The documents whose blocks are checked: the plain-text ones and the README.
std::vector<std::filesystem::path> documents();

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

// The blocks of one document; a line inside a block without "|", or a block left open, fails
// the test.
std::vector<doc_block> blocks_of(const std::filesystem::path& document);

// The blocks of all the documents.
std::vector<doc_block> all_blocks();

// Checks the program's printed text against every block of that kind and name: the blocks
// not marked as excerpts, taken together, show all of it. "[...]" in a block stands for any
// lines; with numbers_vary every run of digits counts as the same.
void expect_blocks_show(const std::vector<doc_block>& blocks, std::string_view kind, std::string_view name,
                        const std::string& printed, bool numbers_vary = false);

}  // namespace synova::test
