// Game bytes to the translators' UTF-8 and back, losslessly. A byte that does not decode (or
// would not come back as the same bytes) is written as the escape \x{HH}, two upper-case hex
// digits; a backslash of the game text that is followed by "x{" is itself written as \x{5C}, so
// every "\x{HH}" in the UTF-8 text is an escape and every byte string comes back unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dict/text_codec.h"

namespace text_bridge {

std::string ToUtf8(const GameEncoding& encoding, std::string_view bytes);

// Why a UTF-8 text did not convert: where (byte offset in the text) and what.
struct Refusal {
  enum class Kind { kNone, kNotUtf8, kNotInEncoding } kind = Kind::kNone;
  uint32_t codePoint = 0;  // the character the encoding cannot hold
  size_t offset = 0;
};

// The game bytes of a UTF-8 text, escapes resolved. A character the encoding cannot hold, or
// bytes that are not UTF-8, refuse the whole text: nothing is ever replaced by a '?'.
bool FromUtf8(const GameEncoding& encoding, std::string_view utf8, std::string* bytes,
              Refusal* refusal);

// A character for a message: the character itself and its code point, as '€' (U+20AC).
std::string DescribeChar(uint32_t codePoint);

// True when the bytes are all well-formed UTF-8.
bool IsUtf8(std::string_view text);

}  // namespace text_bridge
