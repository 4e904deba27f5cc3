// Temporary directories under the system's temporary path, named by mkdtemp.
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace synova::test {

// The object either owns a directory that exists or is never built: path_ is set only once mkdtemp
// has succeeded.
temp_dir::temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "synova-test-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so pattern must be a writable string; afterwards it
  // holds the name of the directory made.
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a temporary directory from " << pattern;
    // ADD_FAILURE only records the failure and goes on, so the throw is what stops the test from
    // using a directory that is not there.
    throw std::runtime_error("no temporary directory");
  }
  path_ = pattern;
}

temp_dir::~temp_dir() {
  std::error_code ignored;
  // The overload taking an error_code reports a failed removal there instead of throwing, since an
  // exception leaving a destructor would end the test program.
  std::filesystem::remove_all(path_, ignored);
}

void temp_dir::write(std::string_view name, std::string_view bytes) const {
  std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is still buffered, so a write that fails only then is also seen by the
  // check of the stream below.
  out.close();
  if (!out) ADD_FAILURE() << "cannot write " << file(name);
}

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string temp_dir::read(std::string_view name) const { return file_bytes(file(name)); }

bool temp_dir::exists(std::string_view name) const {
  std::error_code ignored;
  return std::filesystem::exists(file(name), ignored);
}

std::vector<std::string> temp_dir::names() const {
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    entries.push_back(entry.path().filename().string());
  }
  // directory_iterator gives entries in no specified order; sorting lets a test compare the result
  // with a fixed list.
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace synova::test
