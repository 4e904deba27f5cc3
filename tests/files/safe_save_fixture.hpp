// What the safe save's tests share: a whole save of one text, a file's permission bits, and a
// fixture with a fresh directory, umask 022 and no fault left injected after it.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "files/safe_save.hpp"
#include "support/temp_dir.hpp"

namespace synova::test {

inline mode_t mode_of(const std::filesystem::path& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

inline save_status save(const std::string& target, const std::string& text) {
  safe_save file;
  if (!file.open(target)) return save_status::open_failed;
  file.write(text);
  return file.finish();
}

class SafeSave : public ::testing::Test {
 protected:
  void SetUp() override { old_umask_ = umask(022); }
  void TearDown() override {
    umask(old_umask_);
    inject_save_fault(save_fault::none);
  }
  temp_dir dir_;
  mode_t old_umask_ = 0;
};

}  // namespace synova::test
