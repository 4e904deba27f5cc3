// A network file's numbers, read back as the program reads them, written again in the
// interactive program's six-decimal form: what the dialogue would have saved for that network.
#pragma once

#include <filesystem>
#include <string>

namespace synova::test {

// The six-decimal bytes of the network in the file; fails the test and gives "" when the file
// is no network file.
std::string at_six_decimals(const std::filesystem::path& file);

}  // namespace synova::test
