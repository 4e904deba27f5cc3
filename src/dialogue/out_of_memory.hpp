// The dialogue's report of running out of memory: the step that needed the memory unwinds to
// the main menu, which reports what could not be held and ends the program as every fatal stop
// does: status 255, the terminal restored.
#pragma once

#include <new>

#include "engine/memory_shortage.hpp"

namespace synova {

// Prints the report, "\n\nNot enought memory to hold " and what the failure names, and ends
// the program with status 255.
[[noreturn]] void report_out_of_memory(const std::bad_alloc& failure);

}  // namespace synova
