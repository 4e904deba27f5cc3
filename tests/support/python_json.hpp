// JSON the program printed, read back by Python's own parser: proof that it is JSON, and its
// values in a form a test can compare.
#pragma once

#include <string>

#include "support/temp_dir.hpp"

namespace synova::test {

// Python's reading of the JSON object: "key=value" lines, sorted by key, each value as
// json.dumps writes it (non-ASCII characters as \uXXXX). A parse error fails the test and
// gives Python's message. Writes two files in dir.
std::string parsed_by_python(const temp_dir& dir, const std::string& json);

}  // namespace synova::test
