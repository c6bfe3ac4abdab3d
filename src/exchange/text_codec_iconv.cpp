// The game encoding through iconv, on every system but Windows.

#include <errno.h>
#include <iconv.h>

#include <string>

#include "exchange/text_codec.h"
#include "exchange/text_codec_names.h"

namespace {

// Owns one iconv descriptor, which is why copying is deleted: two owners would close it twice. The
// descriptor carries conversion state even through the const methods, so two threads must not use
// one handle at the same time.
class IconvHandle {
 public:
  IconvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~IconvHandle() {
    if (Valid()) iconv_close(cd_);
  }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;
  // iconv_open reports failure as (iconv_t)-1, not as null.
  bool Valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts all of in in one go from the initial shift state; false unless every byte went
  // through without a loss the converter admits to.
  bool Convert(const char* in, size_t size, std::string* out) const {
    // Drops whatever state an earlier, perhaps failed, conversion left in the descriptor.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buffer[32];
    char* inAt = const_cast<char*>(in);
    size_t inLeft = size;
    char* outAt = buffer;
    size_t outLeft = sizeof buffer;
    const size_t result = iconv(cd_, &inAt, &inLeft, &outAt, &outLeft);
    if (result != 0 || inLeft != 0) return false;
    // Flushes what the converter may still hold back. Only after this is out touched, so a failed
    // call leaves it unchanged.
    if (iconv(cd_, nullptr, nullptr, &outAt, &outLeft) == static_cast<size_t>(-1)) return false;
    out->append(buffer, static_cast<size_t>(outAt - buffer));
    return true;
  }

  // As Convert, telling an input that stops inside a character (EINVAL) from one that is wrong.
  enum class Step { kDone, kIncomplete, kInvalid };
  Step TryConvert(const char* in, size_t size, std::string* out) const {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buffer[32];
    char* inAt = const_cast<char*>(in);
    size_t inLeft = size;
    char* outAt = buffer;
    size_t outLeft = sizeof buffer;
    const size_t result = iconv(cd_, &inAt, &inLeft, &outAt, &outLeft);
    if (result == static_cast<size_t>(-1))
      return errno == EINVAL ? Step::kIncomplete : Step::kInvalid;
    // Input that was consumed without giving output counts as wrong, so kDone means that some text
    // was produced.
    if (result != 0 || inLeft != 0 || outAt == buffer) return Step::kInvalid;
    out->append(buffer, static_cast<size_t>(outAt - buffer));
    return Step::kDone;
  }

 private:
  iconv_t cd_;
};

class IconvEncoding final : public GameEncoding {
 public:
  IconvEncoding(std::string shownName, const std::string& systemName, uint32_t codePage)
      : GameEncoding(std::move(shownName)),
        decoder_("UTF-8", systemName.c_str()),
        encoder_(systemName.c_str(), "UTF-8"),
        codePage_(codePage) {}

  bool Valid() const { return decoder_.Valid() && encoder_.Valid(); }

  size_t DecodeOne(const uint8_t* bytes, size_t size, std::string* utf8) const override {
    const auto* in = reinterpret_cast<const char*>(bytes);
    // Tries ever longer prefixes, so the first that converts is exactly one character. For GBK, D6
    // alone is incomplete and D6 D0 converts, giving 2. Four bytes are enough for the longest
    // characters of GB18030 and UTF-8.
    for (size_t n = 1; n <= size && n <= 4; ++n) {
      std::string piece;
      switch (decoder_.TryConvert(in, n, &piece)) {
        case IconvHandle::Step::kDone:
          if (!codec_names::PortableText(codePage_, piece)) return 0;
          utf8->append(piece);
          return n;
        case IconvHandle::Step::kInvalid:
          return 0;
        case IconvHandle::Step::kIncomplete:
          break;
      }
    }
    return 0;
  }

  bool EncodeOne(uint32_t codePoint, std::string* out) const override {
    std::string utf8;
    // The same Portable rule as in DecodeOne, so a character refused in one direction is refused
    // in the other.
    if (!codec_names::Portable(codePage_, codePoint) ||
        !codec_names::AppendUtf8(codePoint, &utf8)) {
      return false;
    }
    return encoder_.Convert(utf8.data(), utf8.size(), out);
  }

 private:
  IconvHandle decoder_;
  IconvHandle encoder_;
  uint32_t codePage_;  // 0 for an encoding known by its name only
};

}  // namespace

std::unique_ptr<GameEncoding> GameEncoding::Open(std::string_view name, Refusal* refusal) {
  Refusal ignored;
  if (refusal == nullptr) refusal = &ignored;
  *refusal = Refusal::kNone;
  uint32_t codePage = codec_names::CodePageNumber(name);
  if (codePage == 0) codePage = codec_names::CodePageOfName(name);
  std::string shown(name);
  std::string system(name);
  if (codePage != 0) {
    shown = "CP" + std::to_string(codePage);
    // These two pages go to iconv under their encoding names, the others as "CP" and the number:
    // "gbk" becomes page 936 and opens "CP936". Name() shows the "CP" form for all of them.
    system = codePage == 65001 ? "UTF-8" : codePage == 54936 ? "GB18030" : shown;
  }
  if (system.empty()) {
    *refusal = Refusal::kUnknown;
    return nullptr;
  }
  if (!codec_names::Acceptable(system)) {
    *refusal = Refusal::kNotBytewise;
    return nullptr;
  }
  auto encoding = std::make_unique<IconvEncoding>(shown, system, codePage);
  if (!encoding->Valid()) {
    *refusal = Refusal::kUnknown;
    return nullptr;
  }
  // Must follow the Valid test, because it runs real conversions through both handles.
  if (!codec_names::AsciiCompatible(*encoding)) {
    *refusal = Refusal::kNotAsciiCompatible;
    return nullptr;
  }
  return encoding;
}
