// Rendering with rsvg-convert into a file beside the picture, and a PNG decoder on zlib.
#include "support/rendered_svg.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace synova::test {

namespace {

// Each byte passes through unsigned char, or one of 0x80 and above could be sign-extended and
// spoil the higher bits. The bytes 0, 0, 1, 2 give 258. The caller must make sure that four bytes
// follow.
std::uint32_t big_endian(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// Picks the neighbour (a left, b above, c above left) closest to a + b - c, ties going to a, then
// b. For 10, 20 and 12 the estimate is 18, the distances are 8, 2 and 6, and the result is 20.
int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Composed over white, as the picture shows on a white page.
std::uint8_t over_white(int value, int alpha) { return static_cast<std::uint8_t>((value * alpha + 255 * (255 - alpha) + 127) / 255); }

}  // namespace

// Expects the form #rrggbb and skips the first character unchecked: "#ff8000" gives 255, 128, 0.
// Pairs that do not begin with a hex digit make stoi throw.
rgb colour(std::string_view hex) {
  const auto channel = [&](std::size_t at) {
    return static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(at, 2)), nullptr, 16));
  };
  return {channel(1), channel(3), channel(5)};
}

// Gathers the compressed data from the chunks, inflates it, then undoes the row filters and
// composes the pixels row by row. On a refusal it fills error and returns nothing; the comma
// expressions do both in one statement.
std::optional<image> decode_png(std::string_view bytes, std::string& error) {
  if (!bytes.starts_with("\x89PNG\r\n\x1a\n")) return error = "no PNG signature", std::nullopt;
  std::size_t at = 8;
  int width = 0, height = 0, channels = 0;
  std::string compressed;
  // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum, hence the 12 bytes
  // besides the data. The checksum is stepped over, not verified.
  while (at + 12 <= bytes.size()) {
    const std::uint32_t length = big_endian(bytes, at);
    const std::string_view type = bytes.substr(at + 4, 4);
    if (at + 12 + length > bytes.size()) return error = "a chunk runs past the end", std::nullopt;
    const std::string_view data = bytes.substr(at + 8, length);
    if (type == "IHDR") {
      width = static_cast<int>(big_endian(data, 0));
      height = static_cast<int>(big_endian(data, 4));
      const int depth = static_cast<unsigned char>(data[8]);
      const int kind = static_cast<unsigned char>(data[9]);
      // Samples per pixel by colour type: grey 1, RGB 3, grey with alpha 2, RGBA 4. Palette
      // pictures come out as 0 and are refused, as are interlaced ones, whose rows are not stored
      // in plain order.
      channels = kind == 0 ? 1 : kind == 2 ? 3 : kind == 4 ? 2 : kind == 6 ? 4 : 0;
      if (depth != 8 || channels == 0 || data[12] != 0) return error = "not an 8-bit plain PNG", std::nullopt;
    } else if (type == "IDAT") {
      // The IDAT chunks are pieces of one zlib stream cut at arbitrary places, so they are joined
      // before inflating.
      compressed.append(data);
    } else if (type == "IEND") {
      break;
    }
    at += 12 + length;
  }
  if (width <= 0 || height <= 0) return error = "no image header", std::nullopt;
  const std::size_t stride = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
  // Each row carries its filter number in front: an RGB picture 2 wide and 3 high inflates to (6 +
  // 1) * 3 = 21 bytes, and any other size is refused.
  std::string raw((stride + 1) * static_cast<std::size_t>(height), '\0');
  uLongf raw_size = static_cast<uLongf>(raw.size());
  if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &raw_size, reinterpret_cast<const Bytef*>(compressed.data()),
                 static_cast<uLong>(compressed.size())) != Z_OK ||
      raw_size != raw.size())
    return error = "the image data does not inflate to its size", std::nullopt;

  // Undo each row's filter against the row above (zeros above the first).
  std::vector<int> previous(stride, 0), current(stride, 0);
  image picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    const char* row = raw.data() + static_cast<std::size_t>(y) * (stride + 1);
    const int filter = static_cast<unsigned char>(row[0]);
    if (filter > 4) return error = "an unknown row filter", std::nullopt;
    for (std::size_t i = 0; i < stride; ++i) {
      const int x = static_cast<unsigned char>(row[1 + i]);
      // The left neighbour is the same channel one pixel back, so channels bytes away, and 0 for
      // the first pixel.
      const int a = i >= static_cast<std::size_t>(channels) ? current[i - static_cast<std::size_t>(channels)] : 0;
      const int b = previous[i];
      const int c = i >= static_cast<std::size_t>(channels) ? previous[i - static_cast<std::size_t>(channels)] : 0;
      const int predicted = filter == 0 ? 0 : filter == 1 ? a : filter == 2 ? b : filter == 3 ? (a + b) / 2 : paeth(a, b, c);
      // Filtered bytes wrap modulo 256: 200 with a prediction of 100 gives 44.
      current[i] = (x + predicted) & 0xFF;
    }
    for (int px = 0; px < width; ++px) {
      const int* p = current.data() + static_cast<std::size_t>(px) * static_cast<std::size_t>(channels);
      if (channels <= 2) {
        const std::uint8_t v = over_white(p[0], channels == 2 ? p[1] : 255);
        picture.pixels.push_back({v, v, v});
      } else {
        const int alpha = channels == 4 ? p[3] : 255;
        picture.pixels.push_back({over_white(p[0], alpha), over_white(p[1], alpha), over_white(p[2], alpha)});
      }
    }
    // The finished row becomes the row above. It holds the bytes before composing over white,
    // which the next row's filter needs; the old contents of current are overwritten before they
    // are read.
    std::swap(previous, current);
  }
  return picture;
}

// Leaves the PNG beside the picture, under the same name with the extension .png. Each failure is
// added to the test here, so a caller only has to check for an empty result.
std::optional<image> render_svg(const std::filesystem::path& svg) {
  const std::filesystem::path png = std::filesystem::path(svg).replace_extension(".png");
  const std::string command = "rsvg-convert --format=png --output='" + png.string() + "' '" + svg.string() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot start rsvg-convert";
    return std::nullopt;
  }
  std::string said;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) said += buffer;
  // Closed only after the output has been read to its end, so the converter cannot block on a full
  // pipe; what it said goes into the failure message.
  const int status = ::pclose(pipe);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "rsvg-convert (Debian package librsvg2-bin) failed on " << svg << " with status "
                  << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << ": " << said;
    return std::nullopt;
  }
  std::ifstream in(png, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::string error;
  std::optional<image> picture = decode_png(bytes.str(), error);
  if (!picture) ADD_FAILURE() << png << ": " << error;
  return picture;
}

}  // namespace synova::test
