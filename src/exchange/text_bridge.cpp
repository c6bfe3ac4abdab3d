#include "exchange/text_bridge.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "exchange/text_codec_names.h"

namespace text_bridge {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendEscape(uint8_t byte, std::string* out) {
  out->append("\\x{");
  out->push_back(kHex[byte >> 4]);
  out->push_back(kHex[byte & 15]);
  out->push_back('}');
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The byte of an escape at text[at], or -1 when none starts there.
int EscapeAt(std::string_view text, size_t at) {
  if (text.size() - at < 6 || text.compare(at, 3, "\\x{") != 0 || text[at + 5] != '}') return -1;
  const int high = HexValue(text[at + 3]);
  const int low = HexValue(text[at + 4]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// Encodes the UTF-8 text of one decoded character; false when any of it does not encode.
bool EncodeAll(const GameEncoding& encoding, std::string_view utf8, std::string* out) {
  for (size_t pos = 0; pos < utf8.size();) {
    uint32_t c = 0;
    if (!codec_names::NextUtf8(utf8, &pos, &c) || !encoding.EncodeOne(c, out)) return false;
  }
  return true;
}

// What the bridge made of the character at a place beginning with two given bytes, kept per
// thread for the encoding of that name: asking the converter costs several calls a character,
// and a dictionary's texts use a few thousand characters over and over. Only outcomes that the
// two bytes alone decide are kept: a character of one or two bytes (the encodings taken are
// stateless, and none has a longer character beginning with the bytes of a shorter one).
class CharacterCache {
 public:
  struct Entry {
    uint8_t used = 0;    // 0: not known; else the bytes the character took
    bool shown = false;  // decoded and encoded back to the same bytes
    uint8_t length = 0;  // of utf8
    char utf8[9];
  };

  // The cache for this thread and encoding, emptied when the encoding's name changes.
  static CharacterCache& For(const GameEncoding& encoding) {
    thread_local CharacterCache cache;
    if (cache.name_ != encoding.Name() || !cache.entries_) {
      cache.name_ = encoding.Name();
      cache.entries_.reset(new (std::nothrow) Entry[kEntries]);
    }
    return cache;
  }

  // The entry for the place's first two bytes, or null (no memory for the cache).
  Entry* At(uint8_t first, uint8_t second) {
    return entries_ ? &entries_[size_t{first & 0x7Fu} << 8 | second] : nullptr;
  }

 private:
  static constexpr size_t kEntries = size_t{1} << 15;  // first bytes 0x80 to 0xFF, then any byte
  std::string name_;
  std::unique_ptr<Entry[]> entries_;
};

// The decoding of ToUtf8 and FileToUtf8; keepBackslash for a file's text, whose escapes are
// typed text.
std::string Decode(const GameEncoding& encoding, std::string_view bytes, Breaks breaks,
                   bool keepBackslash) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  std::string piece;
  std::string back;
  CharacterCache& cache = CharacterCache::For(encoding);
  for (size_t at = 0; at < bytes.size();) {
    const uint8_t byte = data[at];
    if (breaks == Breaks::kCrLfBreaks && (byte == '\r' || byte == '\n')) {
      const bool pair = byte == '\r' && at + 1 < bytes.size() && data[at + 1] == '\n';
      if (pair && !(at > 0 && data[at - 1] == '\r')) {
        out.push_back('\n');
      } else {
        AppendEscape(byte, &out);
        if (pair) AppendEscape('\n', &out);
      }
      at += pair ? 2 : 1;
      continue;
    }
    if (byte < 0x80 && (byte != '\\' || keepBackslash)) {
      // ASCII-compatible, checked when the encoding opened
      out.push_back(static_cast<char>(byte));
      ++at;
      continue;
    }
    piece.clear();
    CharacterCache::Entry* known =
        byte >= 0x80 && at + 1 < bytes.size() ? cache.At(byte, data[at + 1]) : nullptr;
    size_t used = 0;
    bool shown = false;
    if (known != nullptr && known->used != 0) {
      used = known->used;
      shown = known->shown;
      piece.assign(known->utf8, known->length);
    } else {
      back.clear();
      used = encoding.DecodeOne(data + at, bytes.size() - at, &piece);
      // Only what comes back as the very same bytes is shown as characters.
      shown = used != 0 && EncodeAll(encoding, piece, &back) && back == bytes.substr(at, used);
      if (known != nullptr && (used == 1 || used == 2) && piece.size() <= sizeof known->utf8) {
        known->used = static_cast<uint8_t>(used);
        known->shown = shown;
        known->length = static_cast<uint8_t>(piece.size());
        std::memcpy(known->utf8, piece.data(), piece.size());
      }
    }
    if (!shown) {
      AppendEscape(byte, &out);
      ++at;
      continue;
    }
    if (piece == "\\" && !keepBackslash && bytes.substr(at + used, 2) == "x{") {
      AppendEscape(byte, &out);
    } else {
      out.append(piece);
    }
    at += used;
  }
  return out;
}

}  // namespace

std::string ToUtf8(const GameEncoding& encoding, std::string_view bytes, Breaks breaks) {
  return Decode(encoding, bytes, breaks, false);
}

std::string FileToUtf8(const GameEncoding& encoding, std::string_view bytes) {
  return Decode(encoding, bytes, Breaks::kAsBytes, true);
}

bool Utf16ToUtf8(std::string_view file, std::string* utf8, size_t* badOffset) {
  const auto* data = reinterpret_cast<const uint8_t*>(file.data());
  const bool big = file.size() >= 2 && data[0] == 0xFE && data[1] == 0xFF;
  auto unit = [&](size_t at) -> uint32_t {
    const uint32_t first = data[at];
    const uint32_t second = data[at + 1];
    return big ? (first << 8 | second) : (second << 8 | first);
  };
  utf8->clear();
  utf8->reserve(file.size());
  for (size_t at = 2; at < file.size(); at += 2) {
    *badOffset = at;
    if (file.size() - at < 2) return false;
    uint32_t c = unit(at);
    if (c >= 0xDC00 && c <= 0xDFFF) return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (file.size() - at < 4) return false;
      const uint32_t low = unit(at + 2);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      at += 2;
    }
    codec_names::AppendUtf8(c, utf8);
  }
  return true;
}

bool FromUtf8(const GameEncoding& encoding, std::string_view utf8, std::string* bytes,
              Refusal* refusal, Breaks breaks) {
  *refusal = Refusal();
  bytes->clear();
  bytes->reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) {
    const auto lead = static_cast<uint8_t>(utf8[pos]);
    if (lead == '\\') {
      const int escaped = EscapeAt(utf8, pos);
      if (escaped >= 0) {
        bytes->push_back(static_cast<char>(escaped));
        pos += 6;
        continue;
      }
    }
    if (lead == '\n' && breaks == Breaks::kCrLfBreaks &&
        (bytes->empty() || bytes->back() != '\r')) {
      bytes->push_back('\r');  // no character of a game encoding ends in a CR byte
    }
    if (lead < 0x80) {
      bytes->push_back(static_cast<char>(lead));
      ++pos;
      continue;
    }
    const size_t start = pos;
    uint32_t c = 0;
    if (!codec_names::NextUtf8(utf8, &pos, &c)) {
      refusal->kind = Refusal::Kind::kNotUtf8;
      refusal->offset = start;
      return false;
    }
    if (!encoding.EncodeOne(c, bytes)) {
      refusal->kind = Refusal::Kind::kNotInEncoding;
      refusal->codePoint = c;
      refusal->offset = start;
      return false;
    }
  }
  return true;
}

std::string DescribeChar(uint32_t codePoint) {
  std::string shown = "'";
  if (codePoint < 0x20 || codePoint == 0x7F || !codec_names::AppendUtf8(codePoint, &shown)) {
    shown.clear();
  } else {
    shown += "' ";
  }
  char number[16];
  std::snprintf(number, sizeof number, "(U+%04X)", codePoint);
  return shown + number;
}

std::string NameToUtf8(const GameEncoding& encoding, std::string_view bytes) {
  std::string decoded = ToUtf8(encoding, bytes);
  // Escapes where the name had none: some byte is no character of the game encoding.
  const bool escaped =
      bytes.find("\\x{") == std::string_view::npos && decoded.find("\\x{") != std::string::npos;
  if (escaped && IsUtf8(bytes)) return std::string(bytes);
  return decoded;
}

bool IsUtf8(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    uint32_t c = 0;
    if (!codec_names::NextUtf8(text, &pos, &c)) return false;
  }
  return true;
}

}  // namespace text_bridge
