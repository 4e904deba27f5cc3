// Pages opened in headless Chromium (the Debian package chromium), as a reader opens a file
// from disk: the DOM once its scripts have run, its console messages, the network requests
// made on its behalf, and screenshots. A missing browser fails the test, with what to install.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/rendered_svg.hpp"

namespace synova::test {

struct page_visit {
  bool ran = false;                   // false: the browser is missing or failed (the test has failed)
  std::string dom;                    // the document serialised after the scripts ran
  std::vector<std::string> console;   // every console message (errors and uncaught exceptions too)
  std::vector<std::string> requests;  // the URLs of network requests made for the page
};

// Opens file://PAGE#FRAGMENT; virtual_time lets its timers run that long before the DOM is taken.
page_visit visit_page(const std::filesystem::path& page, const std::string& fragment,
                      std::chrono::milliseconds virtual_time = std::chrono::milliseconds(0));

// The page as a window of width x height pixels shows it, at one pixel per CSS pixel.
std::optional<image> screenshot_page(const std::filesystem::path& page, const std::string& fragment, int width,
                                     int height);

}  // namespace synova::test
