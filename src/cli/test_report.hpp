// The report of `synova test` as text for a person and as one JSON object, the numbers written
// the same whatever the locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "training/set_report.hpp"

namespace synova::cli {

struct test_report {
  set_report report;
  std::optional<float> tolerance;    // within is reported with it
  std::vector<std::uint64_t> lines;  // of the set where each worst pair starts
  // The classes' names, in class order, where they have names; else they go by number.
  std::vector<std::string> class_names;
};

std::string report_text(const test_report& r);
std::string report_json(const test_report& r);

}  // namespace synova::cli
