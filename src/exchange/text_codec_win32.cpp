// The game encoding through the code-page calls of Windows.

#include <windows.h>

#include <string>

#include "exchange/text_codec.h"
#include "exchange/text_codec_names.h"

namespace {

// Converts one character at a time through a single Windows code page. Both directions apply the
// same Portable test, so a character that one refuses on that ground is refused by the other too.
class CodePageEncoding final : public GameEncoding {
 public:
  CodePageEncoding(std::string shownName, UINT codePage)
      : GameEncoding(std::move(shownName)), codePage_(codePage) {}

  bool Valid() const { return IsValidCodePage(codePage_) != 0; }

  size_t DecodeOne(const uint8_t* bytes, size_t size, std::string* utf8) const override {
    const auto* in = reinterpret_cast<const char*>(bytes);
    // The shortest run of bytes that makes one whole character: a lead byte alone is refused.
    for (size_t n = 1; n <= size && n <= 4; ++n) {
      wchar_t wide[4];
      const int units =
          MultiByteToWideChar(codePage_, MB_ERR_INVALID_CHARS, in, static_cast<int>(n), wide, 4);
      // An incomplete prefix fails under MB_ERR_INVALID_CHARS and the next longer one is tried. In
      // code page 936 the byte B0 fails alone, then B0 A1 gives U+554A and n = 2 is returned.
      if (units <= 0) continue;
      std::string piece;
      for (int k = 0; k < units; ++k) {
        uint32_t c = static_cast<uint16_t>(wide[k]);
        if (c >= 0xD800 && c <= 0xDBFF && k + 1 < units) {
          const uint32_t low = static_cast<uint16_t>(wide[k + 1]);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            ++k;
          }
        }
        // A refusal ends the search instead of trying a longer run. A lone surrogate also ends
        // here, since AppendUtf8 rejects it, and utf8 is still untouched because the pieces are
        // gathered apart.
        if (!codec_names::Portable(codePage_, c) || !codec_names::AppendUtf8(c, &piece)) return 0;
      }
      utf8->append(piece);
      return n;
    }
    return 0;
  }

  bool EncodeOne(uint32_t codePoint, std::string* out) const override {
    if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF) ||
        !codec_names::Portable(codePage_, codePoint)) {
      return false;
    }
    wchar_t wide[2];
    int units = 1;
    if (codePoint >= 0x10000) {
      wide[0] = static_cast<wchar_t>(0xD800 + ((codePoint - 0x10000) >> 10));
      wide[1] = static_cast<wchar_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
      units = 2;
    } else {
      wide[0] = static_cast<wchar_t>(codePoint);
    }
    char bytes[16];
    // The Unicode code pages take neither flag nor default character; they hold everything.
    const bool unicode = codePage_ == CP_UTF8 || codePage_ == 54936;
    BOOL usedDefault = FALSE;
    const int size =
        WideCharToMultiByte(codePage_, unicode ? 0 : WC_NO_BEST_FIT_CHARS, wide, units, bytes,
                            sizeof bytes, nullptr, unicode ? nullptr : &usedDefault);
    // Without the usedDefault test, a character the code page lacks would come out as the default
    // character instead of being refused.
    if (size <= 0 || usedDefault) return false;
    out->append(bytes, static_cast<size_t>(size));
    return true;
  }

 private:
  UINT codePage_;
};

}  // namespace

std::unique_ptr<GameEncoding> GameEncoding::Open(std::string_view name, Refusal* refusal) {
  Refusal ignored;
  if (refusal == nullptr) refusal = &ignored;
  *refusal = Refusal::kNone;
  // 0 means no code page, so a name is looked up only when it does not read as a number.
  uint32_t codePage = codec_names::CodePageNumber(name);
  if (codePage == 0) codePage = codec_names::CodePageOfName(name);
  if (codePage == 0) {
    *refusal = codec_names::Acceptable(name) ? Refusal::kUnknown : Refusal::kNotBytewise;
    return nullptr;
  }
  // A name given as a number, such as "cp1200", never reaches Acceptable, so these pages are
  // refused by number.
  if (codePage == 1200 || codePage == 1201 || codePage == 12000 || codePage == 12001 ||
      codePage == 65000 || (codePage >= 50220 && codePage <= 50229)) {
    *refusal = Refusal::kNotBytewise;
    return nullptr;
  }
  auto encoding = std::make_unique<CodePageEncoding>("CP" + std::to_string(codePage), codePage);
  if (!encoding->Valid()) {
    *refusal = Refusal::kUnknown;
    return nullptr;
  }
  // This test converts through the encoding, so it has to follow Valid.
  if (!codec_names::AsciiCompatible(*encoding)) {
    *refusal = Refusal::kNotAsciiCompatible;
    return nullptr;
  }
  return encoding;
}
