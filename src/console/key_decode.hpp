// Turns the bytes a terminal sends for one key press into one key code: a plain byte is its
// own code, an escape sequence or a multi-byte UTF-8 character is consumed whole.
#pragma once

#include <cstddef>
#include <string_view>

#include "console/console.hpp"

namespace synova {

// An escape sequence (arrow, function key, Alt with a key) has this code; a multi-byte
// character has key_sequence plus its code point, so both stay apart from every byte value.
inline constexpr int key_escape_sequence = key_sequence;

struct decoded_key {
  int key;           // the key's code; meaningless while used is 0
  std::size_t used;  // bytes the key takes; 0 when the bytes begin a longer key still arriving
};

// bytes: unread input, not empty. utf8: the terminal sends UTF-8 characters.
// complete: nothing more will follow soon (the pause after a lone Escape has passed, or the
// input has ended), so the bytes present make up the key and used is never 0.
decoded_key decode_key(std::string_view bytes, bool utf8, bool complete);

}  // namespace synova
