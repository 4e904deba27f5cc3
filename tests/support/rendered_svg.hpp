// SVG pictures rendered by a real renderer (rsvg-convert, from librsvg2-bin) and read back
// as pixels, so that tests can look at what a viewer shows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace synova::test {

struct rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const rgb&) const = default;
};

struct image {
  int width = 0;
  int height = 0;
  std::vector<rgb> pixels;  // row after row; transparency composed over white

  const rgb& at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]; }
};

// "#rrggbb" as a colour.
rgb colour(std::string_view hex);

// An 8-bit PNG (grey, RGB, grey with alpha or RGBA, not interlaced) decoded; nullopt with
// `error` set when the bytes are not one.
std::optional<image> decode_png(std::string_view bytes, std::string& error);

// The SVG file rendered at its own size by rsvg-convert and decoded. Fails the test (and
// gives nullopt) when the renderer is missing or refuses the file.
std::optional<image> render_svg(const std::filesystem::path& svg);

}  // namespace synova::test
