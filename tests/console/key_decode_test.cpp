// Key decoding: one key per key press, whatever bytes the terminal sends for it.
#include "console/key_decode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace synova::test {
namespace {

using namespace std::string_view_literals;

struct decode_case {
  std::string_view bytes;
  bool utf8;
  bool complete;
  int key;
  std::size_t used;
};

constexpr int esc = 0x1B;
constexpr int seq = key_escape_sequence;

// Rows with used 0 are the start of a longer key: the decoder must wait for more.
const decode_case decode_cases[] = {
    {"a", true, false, 'a', 1},                       // a letter is its own byte
    {"ab", true, false, 'a', 1},                      // and leaves the next key alone
    {"\x7f", true, false, 0x7F, 1},                   // Backspace as DEL
    {"\n", true, false, '\n', 1},                     // Enter
    {"\xE9", false, false, 0xE9, 1},                  // a byte above 0x7F on a terminal that is not UTF-8
    {"\xC3\xA9", false, false, 0xC3, 1},              // even one that would begin a UTF-8 character
    {"\xC3\xA9", true, false, key_sequence + 0xE9, 2},            // é
    {"\xE2\x82\xAC", true, false, key_sequence + 0x20AC, 3},      // €
    {"\xF0\x9F\x98\x80", true, false, key_sequence + 0x1F600, 4}, // a character beyond the BMP
    {"\xC3" "A", true, false, 0xC3, 1},               // a broken character: its lead alone
    {"\xA9", true, false, 0xA9, 1},                   // a stray continuation byte
    {"\xC0\x80", true, false, 0xC0, 1},               // an overlong lead is no character
    {"\xC3", true, false, 0, 0},                      // the rest of é still to come
    {"\xE2\x82", true, false, 0, 0},                  // the rest of € still to come
    {"\xE2\x82", true, true, key_sequence, 2},        // a character cut short is still one key
    {"\x1b[A", true, false, seq, 3},                  // arrow up
    {"\x1b[Aq", true, false, seq, 3},                 // and the key behind it is left alone
    {"\x1b[1;5C", true, false, seq, 6},               // Ctrl+arrow, with parameters
    {"\x1b[15~", true, false, seq, 5},                // F5
    {"\x1b[[A", true, false, seq, 4},                 // F1 of the Linux console
    {"\x1bOP", true, false, seq, 3},                  // F1 as SS3
    {"\x1bx", true, false, seq, 2},                   // Alt+x
    {"\x1b\xC3\xA9", true, false, seq, 3},            // Alt+é
    {"\x1b\x1b[A", true, false, esc, 1},              // Escape, then an arrow
    {"\x1b[\x01", true, false, seq, 2},               // a control byte ends a sequence before it
    {"\x1b", true, false, 0, 0},                      // Escape may begin a sequence
    {"\x1b[", true, false, 0, 0},                     // a sequence before its final byte
    {"\x1b[1;5", true, false, 0, 0},                  // the same, with parameters
    {"\x1bO", true, false, 0, 0},                     // SS3 before its byte
    {"\x1b[[", true, false, 0, 0},                    // a console function key before its letter
    {"\x1b\xC3", true, false, 0, 0},                  // Alt with a character still arriving
    {"\x1b", true, true, esc, 1},                     // nothing followed: the Escape key itself
    {"\x1b[", true, true, seq, 2},                    // a sequence cut short is one key
    {"\x1b[1;5", true, true, seq, 5},                 // the same, with parameters
    {"\x1bO", true, true, seq, 2},                    // SS3 cut short
};

TEST(KeyDecode, OneKeyPerPress) {
  for (const decode_case& row : decode_cases) {
    SCOPED_TRACE(::testing::Message() << "bytes " << ::testing::PrintToString(std::string(row.bytes))
                                      << (row.utf8 ? " utf8" : " bytes") << (row.complete ? " complete" : ""));
    const decoded_key decoded = decode_key(row.bytes, row.utf8, row.complete);
    EXPECT_EQ(decoded.used, row.used);
    if (row.used != 0) {
      EXPECT_EQ(decoded.key, row.key);
    }
  }
}

TEST(KeyDecode, SequenceWithoutFinalByteIsCut) {
  // Parameter bytes without end must not hold back the keys behind them for ever.
  const std::string noise = "\x1b[" + std::string(200, '1');
  const decoded_key decoded = decode_key(noise, true, false);
  EXPECT_EQ(decoded.key, key_escape_sequence);
  EXPECT_GT(decoded.used, 2u);
  EXPECT_LT(decoded.used, noise.size());
}

TEST(KeyDecode, EveryByteValueIsAKeyOnItsOwnWhenComplete) {
  for (int byte = 0; byte < 256; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    for (const bool utf8 : {false, true}) {
      const decoded_key decoded = decode_key(one, utf8, true);
      EXPECT_EQ(decoded.used, 1u) << byte;
      // A lead byte alone is one key, though not a byte key when it stood for a character.
      if (!utf8 || byte < 0xC2 || byte > 0xF4) {
        EXPECT_EQ(decoded.key, byte) << byte;
      }
    }
  }
}

}  // namespace
}  // namespace synova::test
