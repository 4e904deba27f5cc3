// A test that works in a fresh temporary directory, as the program works in its own, and
// leaves the working directory as it was and no save fault injected.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "files/safe_save.hpp"
#include "support/temp_dir.hpp"

namespace synova::test {

class in_temp_dir : public ::testing::Test {
 protected:
  void SetUp() override {
    old_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override {
    std::filesystem::current_path(old_dir_);
    inject_save_fault(save_fault::none);
  }

  temp_dir dir_;

 private:
  std::filesystem::path old_dir_;
};

}  // namespace synova::test
