// The statement must raise the engine's fault whose report is exactly `text`, and the process
// goes on.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "engine/fault.hpp"

#define EXPECT_FAULT_WITH(statement, text)                                      \
  do {                                                                          \
    try {                                                                       \
      statement;                                                                \
      ADD_FAILURE() << "no fault raised by " #statement;                        \
    } catch (const ::synova::engine_fault& raised) {                            \
      EXPECT_EQ(std::string(raised.what()), std::string(text));                 \
      EXPECT_EQ(::synova::fault_text(raised.record()), std::string(text));      \
    }                                                                           \
  } while (false)
