// Death-test helper: the statement must end the program with status 255 after printing
// exactly `text` on standard output (which the check reads through standard error).
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#define EXPECT_STOPS_WITH(statement, text)                                              \
  EXPECT_EXIT(                                                                          \
      {                                                                                 \
        ::dup2(STDERR_FILENO, STDOUT_FILENO);                                           \
        statement;                                                                      \
      },                                                                                \
      ::testing::ExitedWithCode(255), ::testing::Eq(std::string(text)))
