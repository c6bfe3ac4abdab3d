/*
 * Holds the rules about encoding names and characters that do not depend on the system's
 * converter, and the UTF-8 reader and writer. Opening an encoding turns its name into a code page,
 * first as a number and then from a table, refuses unsuitable names, and lastly probes the opened
 * encoding. During conversion, Portable filters single code points and PortableText applies it to
 * decoded text by way of NextUtf8.
 */
#include "exchange/text_codec_names.h"

#include <algorithm>
#include <cctype>

namespace codec_names {

namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

}  // namespace

uint32_t CodePageNumber(std::string_view name) {
  std::string lower = Lower(name);
  if (lower.rfind("cp", 0) == 0) lower.erase(0, 2);
  // Checked after "cp" is removed, so a bare "cp" gives 0, the answer for no number. Five digits
  // are enough for 65001 and cannot overflow.
  if (lower.empty() || lower.size() > 5) return 0;
  uint32_t number = 0;
  for (char c : lower) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + static_cast<uint32_t>(c - '0');
  }
  return number;
}

uint32_t CodePageOfName(std::string_view name) {
  struct Known {
    const char* name;
    uint32_t codePage;
  };
  // Compared with the lower-cased name as a whole. Some names lead to a wider Windows page: gb2312
  // to 936, latin1 to 1252.
  static constexpr Known kKnown[] = {
      {"gbk", 936},    {"gb2312", 936},        {"shift_jis", 932}, {"shift-jis", 932},
      {"sjis", 932},   {"windows-31j", 932},   {"ms932", 932},     {"big5", 950},
      {"euc-kr", 949}, {"uhc", 949},           {"gb18030", 54936}, {"utf-8", 65001},
      {"utf8", 65001}, {"windows-1252", 1252}, {"latin1", 1252},
  };
  const std::string lower = Lower(name);
  for (const Known& known : kKnown) {
    if (lower == known.name) return known.codePage;
  }
  return 0;
}

bool Acceptable(std::string_view systemName) {
  const std::string lower = Lower(systemName);
  // Matched anywhere in the name, so "ISO-2022-JP" and "UTF-16LE" are both refused.
  for (const char* refused : {"2022", "utf-7", "utf7", "utf-16", "utf16", "utf-32", "utf32",
                              "ucs-2", "ucs2", "ucs-4", "ucs4", "unicode"}) {
    if (lower.find(refused) != std::string::npos) return false;
  }
  return true;
}

bool AsciiCompatible(const GameEncoding& encoding) {
  // The bridge copies bytes below 0x80 without asking the converter, which is right only if they
  // map to themselves both ways. A table that decodes 5C as a yen sign fails here. Zero is not
  // probed.
  for (uint32_t c = 1; c < 0x80; ++c) {
    const auto byte = static_cast<uint8_t>(c);
    std::string decoded;
    std::string encoded;
    if (encoding.DecodeOne(&byte, 1, &decoded) != 1 || decoded != std::string(1, char(byte)) ||
        !encoding.EncodeOne(c, &encoded) || encoded != decoded) {
      return false;
    }
  }
  return true;
}

bool Portable(uint32_t codePage, uint32_t c) {
  const bool control = c >= 0x80 && c <= 0x9F;
  const bool privateUse =
      (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0xFFFFD) || (c >= 0x100000);
  // The mask finds the last two code points of every plane, such as U+FFFE and U+1FFFF.
  const bool nonCharacter = (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
  // Big5 has these at A2A4-A2A7 and again at F9F9, F9E9-F9EB: iconv takes the first bytes,
  // Windows the second.
  const bool doubled =
      codePage == 950 && (c == 0x2550 || c == 0x255E || c == 0x2561 || c == 0x256A);
  return !control && !privateUse && !nonCharacter && !doubled;
}

bool PortableText(uint32_t codePage, std::string_view utf8) {
  for (size_t pos = 0; pos < utf8.size();) {
    uint32_t c = 0;
    if (!NextUtf8(utf8, &pos, &c) || !Portable(codePage, c)) return false;
  }
  return true;
}

bool AppendUtf8(uint32_t c, std::string* out) {
  // Surrogates and values past U+10FFFF have no UTF-8 form; nothing is appended for them.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return true;
}

bool NextUtf8(std::string_view text, size_t* pos, uint32_t* codePoint) {
  const size_t at = *pos;
  if (at >= text.size()) return false;
  const auto lead = static_cast<uint8_t>(text[at]);
  if (lead < 0x80) {
    *codePoint = lead;
    *pos = at + 1;
    return true;
  }
  size_t length = 0;
  uint32_t c = 0;
  uint32_t least = 0;
  // C0 and C1 could only begin overlong forms, and leads above F4 only values past U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07, least = 0x10000;
  } else {
    return false;
  }
  if (text.size() - at < length) return false;
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<uint8_t>(text[at + k]);
    if ((next & 0xC0) != 0x80) return false;
    c = (c << 6) | (next & 0x3F);
  }
  // Refuses overlong forms, where E0 80 AF would give 0x2F, below the least value 0x800, and
  // surrogates such as ED A0 80. On failure *pos and *codePoint stay unchanged, so the caller
  // still knows where the bad sequence starts.
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  *codePoint = c;
  *pos = at + length;
  return true;
}

}  // namespace codec_names
