// SVG text: std::to_chars ignores the locale, so a picture's bytes do not depend on it.
#include "plot/svg_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace synova {

namespace {

// The length of the valid UTF-8 character (one allowed in XML) at the start of `text`, or 0.
std::size_t xml_character_length(std::string_view text) {
  // Plain char may be signed, which would make bytes from 0x80 up negative in the comparisons
  // below. The text must not be empty, as byte 0 is read at once.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r' ? 1 : 0;
  std::size_t length = 0;
  std::uint32_t code = 0;
  // C0 and C1 could only start overlong forms, and F5 upwards only codes beyond Unicode, so they
  // are refused here. This is why the overlong check below needs no case for two bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  // A character cut off by the end of the text is invalid, and the loop must not read past it.
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0u) != 0x80u) return 0;
    // Each following byte adds six bits: C3 A9 gives 0x03, then 0x03 << 6 | 0x29 = 0xE9.
    code = code << 6 | (byte(i) & 0x3Fu);
  }
  // Overlong forms, surrogates, beyond Unicode, and the two non-characters XML excludes.
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  if (overlong || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF || code == 0xFFFE || code == 0xFFFF) return 0;
  return length;
}

}  // namespace

std::string svg_number(double value) {
  char buffer[64];
  const double tenths = std::round(value * 10.0) / 10.0;
  // The comparison with 0.0 also catches negative zero, so -0.04 is written "0" and not "-0".
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, tenths == 0.0 ? 0.0 : tenths, std::chars_format::fixed, 1);
  // A number too long for the buffer gives an empty string.
  std::string text(buffer, ec == std::errc() ? end : buffer);
  if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
  return text;
}

std::string shortest_number(float value) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, ec == std::errc() ? end : buffer);
}

std::string xml_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t length = xml_character_length(text);
    if (length == 0) {
      out += '?';
      text.remove_prefix(1);
      continue;
    }
    switch (text.front()) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.append(text.substr(0, length));
        break;
    }
    text.remove_prefix(length);
  }
  return out;
}

// Steps through the text just as xml_text does, so a bad byte counts as one, and so does "&",
// although its escape is five characters long.
std::size_t shown_characters(std::string_view text) {
  std::size_t count = 0;
  while (!text.empty()) {
    const std::size_t length = xml_character_length(text);
    text.remove_prefix(length == 0 ? 1 : length);
    ++count;
  }
  return count;
}

}  // namespace synova
