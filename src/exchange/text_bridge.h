// Game bytes to the translators' UTF-8 and back, losslessly. A byte that does not decode (or
// would not come back as the same bytes) is written as the escape \x{HH}, two upper-case hex
// digits; a backslash of the game text that is followed by "x{" is itself written as \x{5C}, so
// every "\x{HH}" in the UTF-8 text is an escape and every byte string comes back unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "exchange/text_codec.h"

namespace text_bridge {

// How line breaks of a game text are shown. kAsBytes: CR and LF as the characters they are.
// kCrLfBreaks, for the translators' files: a CR LF is a line break ("\n"), a lone CR or lone
// LF the escape \x{0D} or \x{0A} (so is a CR LF right after a lone CR); back from UTF-8, a
// line break is CR LF again, but an LF right after a CR stays an LF, as files written before
// line breaks were shown this way have them.
enum class Breaks { kAsBytes, kCrLfBreaks };

std::string ToUtf8(const GameEncoding& encoding, std::string_view bytes,
                   Breaks breaks = Breaks::kAsBytes);

// A name or a place (a remark) for people: read in the game encoding, whatever else its bytes
// might be (a GBK name may be valid UTF-8 too); only bytes that are no text of the game encoding
// but are UTF-8 (a path typed on a UTF-8 system) are taken as the UTF-8 they are.
std::string NameToUtf8(const GameEncoding& encoding, std::string_view bytes);

// A whole file written in the game encoding (a spreadsheet's CSV), as UTF-8: backslashes stay
// as they are, so that the escapes typed in it still mean game bytes; a byte that is no
// character is written as its escape.
std::string FileToUtf8(const GameEncoding& encoding, std::string_view bytes);

// A file in UTF-16 with its byte order mark at the start, as UTF-8 (the mark left out); false
// with the offset of the first code unit that is no character (an unpaired surrogate, an odd
// last byte).
bool Utf16ToUtf8(std::string_view file, std::string* utf8, size_t* badOffset);

// Why a UTF-8 text did not convert: where (byte offset in the text) and what.
struct Refusal {
  enum class Kind { kNone, kNotUtf8, kNotInEncoding } kind = Kind::kNone;
  uint32_t codePoint = 0;  // the character the encoding cannot hold
  size_t offset = 0;
};

// The game bytes of a UTF-8 text, escapes resolved. A character the encoding cannot hold, or
// bytes that are not UTF-8, refuse the whole text: nothing is ever replaced by a '?'.
bool FromUtf8(const GameEncoding& encoding, std::string_view utf8, std::string* bytes,
              Refusal* refusal, Breaks breaks = Breaks::kAsBytes);

// A character for a message: the character itself and its code point, as '€' (U+20AC).
std::string DescribeChar(uint32_t codePoint);

// True when the bytes are all well-formed UTF-8.
bool IsUtf8(std::string_view text);

}  // namespace text_bridge
