// Key decoding for the terminal: escape sequences as ECMA-48 defines them (CSI parameters and
// intermediates, then one final byte; SS3 and one byte), UTF-8 characters by their lead byte.
#include "console/key_decode.hpp"

namespace synova {

namespace {

constexpr unsigned char escape = 0x1B;

// A sequence that never reaches its final byte is cut here, so that noise cannot swallow
// the keys behind it.
constexpr std::size_t longest_sequence = 64;

constexpr decoded_key more_needed{0, 0};

unsigned char byte_at(std::string_view bytes, std::size_t i) { return static_cast<unsigned char>(bytes[i]); }

bool is_final_byte(unsigned char c) { return c >= 0x40 && c <= 0x7E; }

// Parameter bytes (0x30-0x3F) and intermediate bytes (0x20-0x2F) may stand before the final byte.
bool is_inner_byte(unsigned char c) { return c >= 0x20 && c <= 0x3F; }

// 0 for a byte that cannot begin a multi-byte character (ASCII, a continuation byte, or a
// lead that could only begin an overlong or out-of-range form).
std::size_t utf8_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

decoded_key decode_character(std::string_view bytes, bool complete) {
  const unsigned char lead = byte_at(bytes, 0);
  const std::size_t length = utf8_length(lead);
  if (length == 0) return {lead, 1};
  int code_point = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if (i == bytes.size()) return complete ? decoded_key{key_sequence, i} : more_needed;
    const unsigned char c = byte_at(bytes, i);
    // A broken character: its lead is a byte of its own and the rest is read afresh.
    if (!is_continuation(c)) return {lead, 1};
    code_point = (code_point << 6) | (c & 0x3F);
  }
  return {key_sequence + code_point, length};
}

decoded_key decode_control_sequence(std::string_view bytes, bool complete) {
  std::size_t i = 2;
  // The Linux console sends its first function keys as ESC [ [ and one letter.
  if (bytes.size() > 2 && bytes[2] == '[') {
    if (bytes.size() < 4) return complete ? decoded_key{key_escape_sequence, bytes.size()} : more_needed;
    return {key_escape_sequence, 4};
  }
  for (; i < bytes.size() && i < longest_sequence; ++i) {
    const unsigned char c = byte_at(bytes, i);
    if (is_final_byte(c)) return {key_escape_sequence, i + 1};
    if (!is_inner_byte(c)) return {key_escape_sequence, i};
  }
  if (i == longest_sequence || complete) return {key_escape_sequence, i};
  return more_needed;
}

decoded_key decode_escape(std::string_view bytes, bool utf8, bool complete) {
  if (bytes.size() == 1) return complete ? decoded_key{escape, 1} : more_needed;
  const unsigned char next = byte_at(bytes, 1);
  if (next == '[') return decode_control_sequence(bytes, complete);
  if (next == 'O') {
    if (bytes.size() == 2) return complete ? decoded_key{key_escape_sequence, 2} : more_needed;
    return {key_escape_sequence, is_final_byte(byte_at(bytes, 2)) ? 3u : 2u};
  }
  // Escape pressed twice: the first one is a key of its own.
  if (next == escape) return {escape, 1};
  // Alt held with a character key: ESC and the whole character.
  if (utf8 && utf8_length(next) != 0) {
    const decoded_key character = decode_character(bytes.substr(1), complete);
    if (character.used == 0) return more_needed;
    return {key_escape_sequence, 1 + character.used};
  }
  return {key_escape_sequence, 2};
}

}  // namespace

decoded_key decode_key(std::string_view bytes, bool utf8, bool complete) {
  const unsigned char lead = byte_at(bytes, 0);
  if (lead == escape) return decode_escape(bytes, utf8, complete);
  if (utf8) return decode_character(bytes, complete);
  return {lead, 1};
}

}  // namespace synova
