// Locales made for a test with localedef, in a directory of the test's own, since a system
// may hold no locale but C and C.UTF-8.
#pragma once

#include <optional>
#include <string_view>

#include "support/e2e.hpp"
#include "support/temp_dir.hpp"

namespace synova::test {

// Compiles the locale from its source (e.g. "en_US") and character map (e.g. "IBM437") into
// dir. Gives the environment that runs the program in it (LOCPATH and LC_ALL), or nullopt when
// localedef or its sources are missing.
std::optional<env_overrides> make_locale(const temp_dir& dir, std::string_view source, std::string_view charmap);

}  // namespace synova::test
