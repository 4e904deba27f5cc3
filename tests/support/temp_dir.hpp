// A scoped temporary directory for tests: made fresh and empty, removed with all it holds
// when the object goes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace synova::test {

// A file's bytes; fails the test and gives "" when it cannot be read.
std::string file_bytes(const std::filesystem::path& path);

class temp_dir {
 public:
  temp_dir();  // fails the test (fatally) when no directory can be made
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path file(std::string_view name) const { return path_ / name; }

  // Creates or replaces the file with exactly these bytes.
  void write(std::string_view name, std::string_view bytes) const;
  // The file's bytes; fails the test and gives "" when it cannot be read.
  std::string read(std::string_view name) const;
  bool exists(std::string_view name) const;
  // The names of the entries in the directory, sorted.
  std::vector<std::string> names() const;

 private:
  std::filesystem::path path_;
};

}  // namespace synova::test
