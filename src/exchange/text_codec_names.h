// What the system variants of GameEncoding share: reading encoding names and UTF-8 pieces.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "exchange/text_codec.h"

namespace codec_names {

// 936 for "936", "cp936" or "CP936"; 0 for anything else.
uint32_t CodePageNumber(std::string_view name);

// Windows code page of a few common names ("GBK" 936, "Shift_JIS" 932, ...); 0 when unknown.
uint32_t CodePageOfName(std::string_view name);

// Encodings whose bytes depend on what came before (ISO-2022, UTF-7) cannot be converted one
// character at a time; neither can the 16- and 32-bit ones, whose texts hold zero bytes.
bool Acceptable(std::string_view systemName);

// Every byte below 0x80 stands for its ASCII character: the dictionary markers, the escape and
// the format tokens rely on that.
bool AsciiCompatible(const GameEncoding& encoding);

// Whether a character is shown as itself in the exchange files, the same on every system:
// not a C1 control, a private-use character or a noncharacter (which the systems' converters
// give for different bytes, or for none), and not one of the few that the code page holds
// twice and the systems encode differently (code page 950's box drawings). The converters
// treat the others as no character, so their bytes are \x{HH} escapes everywhere.
bool Portable(uint32_t codePage, uint32_t codePoint);

// Portable for every character of a UTF-8 text.
bool PortableText(uint32_t codePage, std::string_view utf8);

// Appends the UTF-8 form of a code point; false for surrogates and values beyond U+10FFFF.
bool AppendUtf8(uint32_t codePoint, std::string* out);

// Reads the code point at *pos of a UTF-8 text and moves *pos past it; false (and *pos
// unmoved) where the bytes are not well-formed UTF-8.
bool NextUtf8(std::string_view text, size_t* pos, uint32_t* codePoint);

}  // namespace codec_names
