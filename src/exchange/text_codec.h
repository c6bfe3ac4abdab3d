// The game's encoding, one character at a time, through the system's own converter (iconv, or
// the code-page calls of Windows). The bridge to the translators' UTF-8 (text_bridge.h) is built
// on these two operations only, so that both systems give the same files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class GameEncoding {
 public:
  // Why Open gave no encoding.
  enum class Refusal {
    kNone,
    kUnknown,             // the system has no encoding of that name
    kNotBytewise,         // stateful (ISO-2022, UTF-7) or 16/32-bit: no character-at-a-time bytes
    kNotAsciiCompatible,  // a byte below 0x80 is not its ASCII character
  };

  // The name the tools take when none is given: code page 936 (GBK).
  static constexpr const char* kDefaultName = "936";

  // Opens an encoding by a code-page number ("936", "932", "cp936") or a name the system knows
  // ("GBK", "Shift_JIS"). Null when the system has no such encoding, or it is not one that can
  // be converted a character at a time; *refusal (when given) says which.
  static std::unique_ptr<GameEncoding> Open(std::string_view name, Refusal* refusal = nullptr);

  virtual ~GameEncoding() = default;

  // The name to show and to record in files: "CP936" for 936, else the name as given.
  const std::string& Name() const { return name_; }

  // Decodes the one character that starts at bytes (size > 0): appends it to utf8 and returns
  // how many bytes it took; 0 when no character starts there.
  virtual size_t DecodeOne(const uint8_t* bytes, size_t size, std::string* utf8) const = 0;

  // Encodes one code point, appending its bytes to out; false when the encoding cannot hold it.
  virtual bool EncodeOne(uint32_t codePoint, std::string* out) const = 0;

 protected:
  explicit GameEncoding(std::string name) : name_(std::move(name)) {}

 private:
  std::string name_;
};
